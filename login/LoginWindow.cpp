#include "LoginWindow.h"

#include "DesignFont.h"
#include "TextBoxes.h"
#include "Twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <utility>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr int clientWidth = 3750;
constexpr int clientHeight = 1545;
constexpr TwipsRect userNameLabelRect{105, 150, 1080, 270};
constexpr TwipsRect userNameRect{1290, 135, 2325, 345};
constexpr TwipsRect passwordLabelRect{105, 540, 1080, 270};
constexpr TwipsRect passwordRect{1290, 525, 2325, 345};
constexpr TwipsRect okRect{495, 1020, 1140, 390};
constexpr TwipsRect cancelRect{2100, 1020, 1140, 390};

template <typename Control, typename... Arguments>
Control* makeControl(QWidget* window, const QString& name, const QRect& geometry,
                     Arguments&&... arguments)
{
    auto* control = new Control(std::forward<Arguments>(arguments)..., window);
    control->setObjectName(name);
    control->setGeometry(geometry);
    return control;
}

QLineEdit* makeBox(QWidget* window, const QString& name, const QRect& geometry, const QString& text,
                   const QString& accessibleName)
{
    auto* box = makeControl<QLineEdit>(window, name, geometry, text);
    takeAnyLength(*box);
    box->setAccessibleName(accessibleName);
    return box;
}

// Title and close box only. A tool window, because X11 window managers and taskbars leave
// utility windows out of the task list; Qt has no other way to ask for that.
constexpr Qt::WindowFlags loginWindowFlags =
    Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

} // namespace

LoginWindow::LoginWindow(const QString& initialPassword, std::function<void()> onCancel)
    : QDialog(nullptr, loginWindowFlags)
    , m_onCancel(std::move(onCancel))
{
    QScreen& screen = *QGuiApplication::primaryScreen();
    const TwipsScale scale(screen);
    setWindowTitle(u"Login"_s);
    setFont(designFont());
    setFixedSize(scale.size(clientWidth, clientHeight));
    setSizeGripEnabled(false);

    // Created in tab order, which is also their order in the focus chain.
    auto* lblLabels_0 = makeControl<QLabel>(this, u"lblLabels_0"_s, scale.rect(userNameLabelRect),
                                            u"&User Name:"_s);
    m_txtUserName =
        makeBox(this, u"txtUserName"_s, scale.rect(userNameRect), u"test"_s, u"User Name"_s);
    auto* lblLabels_1 =
        makeControl<QLabel>(this, u"lblLabels_1"_s, scale.rect(passwordLabelRect), u"&Password:"_s);
    m_txtPassword =
        makeBox(this, u"txtPassword"_s, scale.rect(passwordRect), initialPassword, u"Password"_s);
    m_cmdOK = makeControl<QPushButton>(this, u"cmdOK"_s, scale.rect(okRect), u"OK"_s);
    m_cmdCancel =
        makeControl<QPushButton>(this, u"cmdCancel"_s, scale.rect(cancelRect), u"Cancel"_s);

    lblLabels_0->setBuddy(m_txtUserName);
    lblLabels_1->setBuddy(m_txtPassword);
    maskWithStars(*m_txtPassword);
    m_cmdOK->setDefault(true);

    QWidget::setTabOrder(m_txtUserName, m_txtPassword);
    QWidget::setTabOrder(m_txtPassword, m_cmdOK);
    QWidget::setTabOrder(m_cmdOK, m_cmdCancel);
    m_txtUserName->setFocus();

    // setGeometry places the client area; move would place the frame, whose size is not known
    // before the window is shown.
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen.availableGeometry()));
}

void LoginWindow::reject()
{
    if (m_onCancel)
        m_onCancel();
}

} // namespace morvik

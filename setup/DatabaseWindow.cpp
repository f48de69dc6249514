/*
 * Lays out a small form at fixed positions: three captioned text boxes in a column with a button
 * below. The constructor first sets the window's font and size, then has helpers create the
 * controls as its children, each placed by a rectangle converted from twips (1440 to the inch)
 * with that window's scale. No signal is connected here, and the boxes start empty.
 */
#include "DatabaseWindow.h"

#include "DesignFont.h"
#include "TextBoxes.h"
#include "Twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

constexpr int clientWidth = 4680;
constexpr int clientHeight = 3090;
// Left, top, width, height: labels end at 480 + 975 = 1455, 105 twips before the boxes at 1560;
// rows start 360 apart.
constexpr TwipsRect serverLabelRect{480, 360, 975, 405};
constexpr TwipsRect serverRect{1560, 360, 2415, 285};
constexpr TwipsRect userLabelRect{480, 720, 975, 285};
constexpr TwipsRect userRect{1560, 720, 2415, 285};
constexpr TwipsRect passwordLabelRect{480, 1080, 975, 285};
constexpr TwipsRect passwordRect{1560, 1080, 2415, 285};
constexpr TwipsRect testRect{1560, 1800, 1215, 495};

void place(QWidget& control, const QString& name, const QRect& geometry)
{
    control.setObjectName(name);
    control.setGeometry(geometry);
}

QLabel* makeLabel(QWidget& window, const QString& name, const TwipsRect& twips,
                  const QString& caption)
{
    auto* label = new QLabel(caption, &window);
    place(*label, name, TwipsScale(window).rect(twips));
    // Keeps Qt from guessing that a caption is rich text and interpreting markup in it.
    label->setTextFormat(Qt::PlainText);
    // A caption that does not fit the label's width wraps within it, from the top.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

QLineEdit* makeBox(QWidget& window, const QString& name, const TwipsRect& twips,
                   const QString& accessibleName)
{
    auto* box = new QLineEdit(&window);
    place(*box, name, TwipsScale(window).rect(twips));
    takeAnyLength(*box);
    // The label is not tied to the box as its buddy, so assistive technology gets the caption from
    // here.
    box->setAccessibleName(accessibleName);
    return box;
}

} // namespace

DatabaseWindow::DatabaseWindow()
{
    setWindowTitle(u"Connect to Data Base"_s);
    setFont(designFont());
    // Only the initial size: without a layout, the controls stay put when the window is resized.
    resize(TwipsScale(*this).size(clientWidth, clientHeight));

    // Created in tab order, which is also their order in the focus chain.
    const QString serverCaption = u"Server Name"_s;
    makeLabel(*this, u"Label1"_s, serverLabelRect, serverCaption);
    m_txtservername = makeBox(*this, u"txtservername"_s, serverRect, serverCaption);
    const QString userCaption = u"User anme"_s;
    makeLabel(*this, u"Label2"_s, userLabelRect, userCaption);
    m_txtusername = makeBox(*this, u"txtusername"_s, userRect, userCaption);
    const QString passwordCaption = u"Password"_s;
    makeLabel(*this, u"Label3"_s, passwordLabelRect, passwordCaption);
    m_txtpassword = makeBox(*this, u"txtpassword"_s, passwordRect, passwordCaption);
    m_btntest = new QPushButton(u"Test"_s, this);
    place(*m_btntest, u"btntest"_s, TwipsScale(*this).rect(testRect));

    maskWithStars(*m_txtpassword);
    // Neither the default nor the cancel button: Enter and Esc leave it alone.
    m_btntest->setAutoDefault(false);
    m_btntest->setDefault(false);

    // Each call puts its second widget right after its first, so the pairs run from front to back.
    QWidget::setTabOrder(m_txtservername, m_txtusername);
    QWidget::setTabOrder(m_txtusername, m_txtpassword);
    QWidget::setTabOrder(m_txtpassword, m_btntest);
    // The window is not shown yet; Qt remembers this choice and applies it on activation.
    m_txtservername->setFocus();
}

} // namespace morvik

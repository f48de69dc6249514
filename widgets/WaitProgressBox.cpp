#include "WaitProgressBox.h"

#include "Application.h"
#include "WindowManagerCloseRequests.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

// The top-level widget a close request is meant for, nullptr when it is not one of ours.
QWidget* closedWidget(QObject* receiver)
{
    if (auto* widget = qobject_cast<QWidget*>(receiver))
        return widget->window();
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        const QWidgetList widgets = QApplication::topLevelWidgets();
        for (QWidget* widget : widgets) {
            if (widget->windowHandle() == window)
                return widget;
        }
    }
    return nullptr;
}

} // namespace

// Holds back close requests to the application's windows while a wait lasts; the box itself
// closes as its Cancel.
class WaitProgressBox::CloseHold final : public QObject {
public:
    explicit CloseHold(WaitProgressBox& owner)
        : m_owner(owner)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~CloseHold() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (event->type() != QEvent::Close || m_owner.takesInput(receiver))
            return false;
        QWidget* window = closedWidget(receiver);
        if (!window)
            return false;
        event->ignore(); // the window stays open for now
        m_owner.closeRequested(window);
        return true;
    }

private:
    WaitProgressBox& m_owner;
};

WaitProgressBox::WaitProgressBox() = default;

WaitProgressBox::~WaitProgressBox()
{
    delete m_box.data();
}

void WaitProgressBox::begin(const QString& text, std::function<void()> cancel)
{
    m_text = text;
    m_cancel = std::move(cancel);
    m_waitingWindow = QApplication::activeWindow();
    m_cursor.emplace();
    m_inputHold.emplace([this](const QObject* receiver) { return takesInput(receiver); });
    m_closeHold = std::make_unique<CloseHold>(*this);
    m_windowManagerCloses = std::make_unique<WindowManagerCloseRequests>([this](QWidget* window) {
        if (takesInput(window))
            return false; // the box's own close box: Cancel, through Qt
        closeRequested(window);
        return true;
    });
}

void WaitProgressBox::showProgress()
{
    if (m_box || !m_cancel)
        return;
    m_box =
        new QDialog(m_waitingWindow.data(), Qt::Dialog | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_box->setWindowTitle(QString::fromUtf16(applicationTitle));
    m_box->setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(m_box.data());
    auto* label = new QLabel(m_text, m_box.data());
    label->setTextFormat(Qt::PlainText); // a server name as typed, never markup
    layout->addWidget(label);
    auto* bar = new QProgressBar(m_box.data());
    bar->setRange(0, 0); // busy, with no end known
    bar->setTextVisible(false);
    layout->addWidget(bar);
    auto* buttons = new QDialogButtonBox(m_box.data());
    QPushButton* cancelButton = buttons->addButton(u"Cancel"_s, QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(u"cancel"_s);
    layout->addWidget(buttons);
    // Cancel, Esc and the box's close box all reject the dialog.
    QObject::connect(buttons, &QDialogButtonBox::rejected, m_box.data(), &QDialog::reject);
    QObject::connect(m_box.data(), &QDialog::rejected, m_box.data(), [this] {
        if (m_cancel)
            m_cancel();
    });
    m_box->setFixedSize(m_box->sizeHint().expandedTo({280, 0}));
    m_box->show();
    m_box->raise();
    m_box->activateWindow();
    cancelButton->setFocus();
}

void WaitProgressBox::end()
{
    m_windowManagerCloses.reset();
    m_closeHold.reset();
    m_inputHold.reset();
    // Owned here, and by the window it is shown over while that exists: whichever goes first.
    delete m_box.data();
    m_cursor.reset();
    m_cancel = nullptr;
    m_waitingWindow = nullptr;
    // Cancel first, then the close: it is done once the cancelled call has returned.
    for (const QPointer<QWidget>& window : std::as_const(m_toClose)) {
        if (!window)
            continue;
        QTimer::singleShot(0, window.data(), [window] {
            if (window)
                window->close();
        });
    }
    m_toClose.clear();
}

bool WaitProgressBox::takesInput(const QObject* receiver) const
{
    if (!m_box || !receiver)
        return false;
    if (receiver == m_box->windowHandle())
        return true;
    for (const QObject* object = receiver; object; object = object->parent()) {
        if (object == m_box.data())
            return true;
    }
    return false;
}

void WaitProgressBox::closeRequested(QWidget* window)
{
    if (!m_toClose.contains(window))
        m_toClose.append(window);
    if (m_cancel)
        m_cancel();
}

} // namespace morvik

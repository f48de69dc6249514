#include "Form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

namespace morvik {
namespace {

int loadedFormCount = 0;
bool noFormCheckPending = false;
std::function<void()>& noFormLoadedHandler()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

// Closing the window with its close box or system menu unloads the form.
class Form::CloseWatcher final : public QObject {
public:
    explicit CloseWatcher(Form& form)
        : m_form(form)
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && watched == m_form.window()) {
            event->accept();
            m_form.Unload();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    Form& m_form;
};

void Form::DeferredDelete::operator()(QWidget* window) const
{
    // The window may be the sender of the signal whose handler unloads it.
    window->hide();
    window->deleteLater();
}

Form::Form() = default;

Form::~Form()
{
    if (!isLoaded())
        return;
    // The instance goes when the application ends, after its event loop: nothing would
    // process a deferred deletion any more.
    m_window->removeEventFilter(m_closeWatcher.get());
    const std::unique_ptr<QWidget> window(m_window.release());
    --loadedFormCount;
}

void Form::Show()
{
    if (!isLoaded()) {
        m_window.reset(createWindow().release());
        m_closeWatcher = std::make_unique<CloseWatcher>(*this);
        m_window->installEventFilter(m_closeWatcher.get());
        ++loadedFormCount;
        Form_Load();
        if (!isLoaded()) // the load handler unloaded the form again
            return;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void Form::destroyWindow()
{
    m_window->removeEventFilter(m_closeWatcher.get());
    m_window.reset();
    m_closeWatcher.reset();
    --loadedFormCount;
}

void Form::Unload()
{
    if (!isLoaded())
        return;
    destroyWindow();
    controlsDestroyed();
    // One check serves every unload before control is back in the event loop.
    if (noFormCheckPending)
        return;
    noFormCheckPending = true;
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        noFormCheckPending = false;
        if (loadedFormCount == 0 && noFormLoadedHandler())
            noFormLoadedHandler()();
    });
}

int Form::loadedForms()
{
    return loadedFormCount;
}

void Form::setNoFormLoadedHandler(std::function<void()> handler)
{
    noFormLoadedHandler() = std::move(handler);
}

} // namespace morvik

#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace morvik {

// An application-wide form instance that outlives its window. Show loads the form when it
// is not loaded: the window and its controls are created with their initial values and the
// load handler runs, then the window is shown modeless. Unload destroys the window and its
// controls; the members of the instance keep their values.
class Form {
public:
    Form();
    virtual ~Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    void Show();
    void Unload();
    bool isLoaded() const { return m_window != nullptr; }
    // The loaded window, nullptr while unloaded.
    QWidget* window() const { return m_window.get(); }

    // How many forms are loaded now.
    static int loadedForms();
    // Called once control is back in the event loop after an unload, when by then no form
    // is loaded: a hand-over from one form to the next does not count.
    static void setNoFormLoadedHandler(std::function<void()> handler);

protected:
    // The window with its controls in their initial state. Called on every load.
    virtual std::unique_ptr<QWidget> createWindow() = 0;
    // Runs after the window is created and before it is shown.
    virtual void Form_Load() {}
    // The controls go with the window; forget pointers to them here.
    virtual void controlsDestroyed() {}

private:
    class CloseWatcher;
    struct DeferredDelete {
        void operator()(QWidget* window) const;
    };

    void destroyWindow();

    std::unique_ptr<QWidget, DeferredDelete> m_window;
    std::unique_ptr<CloseWatcher> m_closeWatcher;
};

} // namespace morvik

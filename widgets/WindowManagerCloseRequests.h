#pragma once

#include <QAbstractNativeEventFilter>

#include <functional>

class QWidget;

namespace morvik {

// Close requests that the window manager sends to the application's windows under X11
// (WM_DELETE_WINDOW), seen before Qt drops them: Qt delivers no close request to a window that
// a modal window blocks, so the close box of a window under a modal box would otherwise do
// nothing. While this lives, such a request for a top-level widget goes to `take` first; when
// it returns true the request is taken, and Qt does not see it. On other platforms nothing
// arrives here. Needs a QApplication; use it on its thread.
class WindowManagerCloseRequests final : public QAbstractNativeEventFilter {
public:
    explicit WindowManagerCloseRequests(std::function<bool(QWidget*)> take);
    ~WindowManagerCloseRequests() override;
    WindowManagerCloseRequests(const WindowManagerCloseRequests&) = delete;
    WindowManagerCloseRequests& operator=(const WindowManagerCloseRequests&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<bool(QWidget*)> m_take;
};

} // namespace morvik

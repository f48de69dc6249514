#pragma once

#include "InputHold.h"
#include "WaitCursor.h"
#include "WaitIndicator.h"

#include <QDialog>
#include <QList>
#include <QPointer>

#include <memory>
#include <optional>

class QWidget;

namespace morvik {

class WindowManagerCloseRequests;

// The application's wait indicator: for the whole wait the wait cursor and an InputHold that
// lets only the box take keyboard and mouse input, and after the delay a
// small modal box over the waiting window, captioned with the application title, with the
// text, an indeterminate progress bar and a Cancel button; Esc or closing the box presses
// Cancel. A close request to any other window during the wait cancels it, and the window is
// closed once the waiting call has returned to the event loop; under X11 that holds for the
// window manager's close request too while the modal box blocks the window, which Qt itself
// would drop.
class WaitProgressBox final : public WaitIndicator {
public:
    WaitProgressBox();
    ~WaitProgressBox() override;
    WaitProgressBox(const WaitProgressBox&) = delete;
    WaitProgressBox& operator=(const WaitProgressBox&) = delete;

    void begin(const QString& text, std::function<void()> cancel) override;
    void showProgress() override;
    void end() override;
    // True when `receiver` belongs to the progress box.
    bool takesInput(const QObject* receiver) const;

    // The box while it is shown, nullptr otherwise.
    QDialog* box() const { return m_box.data(); }

private:
    class CloseHold;

    void closeRequested(QWidget* window);

    QString m_text;
    std::function<void()> m_cancel;
    QPointer<QWidget> m_waitingWindow;
    std::optional<WaitCursor> m_cursor;
    std::optional<InputHold> m_inputHold;
    std::unique_ptr<CloseHold> m_closeHold;
    std::unique_ptr<WindowManagerCloseRequests> m_windowManagerCloses;
    QPointer<QDialog> m_box; // a child of the waiting window, which may take it along
    QList<QPointer<QWidget>> m_toClose;
};

} // namespace morvik

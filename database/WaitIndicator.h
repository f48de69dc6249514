#pragma once

#include <QString>

#include <functional>

class QObject;

namespace morvik {

// The seam through which a database call that keeps the user-interface thread waiting shows
// that it waits: the wait cursor at once, a progress box with a Cancel button later. The
// application installs one that shows real windows; until then nothing is shown and a wait
// cannot be cancelled.
class WaitIndicator {
public:
    virtual ~WaitIndicator() = default;

    // A wait begins. `cancel` gives it up; it may be called on the user-interface thread
    // until end(), more than once.
    virtual void begin(const QString& text, std::function<void()> cancel) = 0;
    // The wait has lasted long enough to show the progress box with the text of begin().
    virtual void showProgress() = 0;
    // The wait is over, whatever its outcome: the box and the cursor go.
    virtual void end() = 0;
    // True when `receiver` belongs to the progress box: keyboard and mouse input reaches it
    // during a wait, while all other input to the application's windows is held back.
    virtual bool takesInput(const QObject* receiver) const = 0;
};

WaitIndicator& waitIndicator();
// Installs the indicator in use; nullptr restores the default. The caller keeps ownership.
void installWaitIndicator(WaitIndicator* indicator);

// "Connecting to <server>…", the server as typed.
QString connectingText(const QString& server);
// "Waiting for the database…"
QString waitingText();
// "Waiting for the desktop keyring…"
QString keyringWaitingText();

} // namespace morvik

#pragma once

#include <QString>

#include <functional>

namespace morvik {

// The observer that a wait of the user-interface thread reports to: it began, it has lasted
// long enough to show progress, it ended. The application installs one that shows the wait
// (a wait cursor, a progress box with a Cancel button) and holds back input meanwhile; until
// then a wait shows nothing and cannot be cancelled.
class WaitIndicator {
public:
    virtual ~WaitIndicator() = default;

    // A wait begins. `cancel` gives it up; it may be called on the user-interface thread
    // until end(), more than once.
    virtual void begin(const QString& text, std::function<void()> cancel) = 0;
    // The wait has lasted long enough to show its progress with the text of begin().
    virtual void showProgress() = 0;
    // The wait is over, whatever its outcome.
    virtual void end() = 0;
};

WaitIndicator& waitIndicator();
// Installs the indicator in use; nullptr restores the default. The caller keeps ownership.
void installWaitIndicator(WaitIndicator* indicator);

} // namespace morvik

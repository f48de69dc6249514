/*
 * Holds the wait indicator in use behind a Seam that starts with one that does nothing, so callers
 * need no null check, and composes the texts of a wait.
 */
#include "WaitIndicator.h"

#include "Seam.h"

using namespace Qt::StringLiterals;

namespace morvik {
namespace {

class NoWaitIndicator final : public WaitIndicator {
public:
    void begin(const QString&, std::function<void()>) override {}
    void showProgress() override {}
    void end() override {}
    bool takesInput(const QObject*) const override { return false; }
};

// Declared before the Seam that takes it: objects in one source file are constructed in order of
// declaration.
NoWaitIndicator defaultIndicator;
Seam<WaitIndicator> indicatorInUse{defaultIndicator};

} // namespace

WaitIndicator& waitIndicator()
{
    return indicatorInUse.get();
}

void installWaitIndicator(WaitIndicator* indicator)
{
    indicatorInUse.install(indicator);
}

QString connectingText(const QString& server)
{
    return u"Connecting to "_s + server + u"\u2026"_s;
}

QString waitingText()
{
    return u"Waiting for the database\u2026"_s;
}

QString keyringWaitingText()
{
    return u"Waiting for the desktop keyring\u2026"_s;
}

} // namespace morvik

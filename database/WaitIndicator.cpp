#include "WaitIndicator.h"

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

NoWaitIndicator defaultIndicator;
WaitIndicator* installedIndicator = nullptr;

} // namespace

WaitIndicator& waitIndicator()
{
    return installedIndicator ? *installedIndicator : defaultIndicator;
}

void installWaitIndicator(WaitIndicator* indicator)
{
    installedIndicator = indicator;
}

QString connectingText(const QString& server)
{
    return u"Connecting to "_s + server + u"\u2026"_s;
}

QString waitingText()
{
    return u"Waiting for the database\u2026"_s;
}

} // namespace morvik

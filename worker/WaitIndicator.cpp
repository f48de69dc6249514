/*
 * Holds the process-wide indicator, at first one that ignores every call.
 */
#include "WaitIndicator.h"

#include "Seam.h"

namespace morvik {
namespace {

class NoWaitIndicator final : public WaitIndicator {
public:
    void begin(const QString&, std::function<void()>) override {}
    void showProgress() override {}
    void end() override {}
};

// Must stay above the seam initialised with it: objects in a file are constructed in order.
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

} // namespace morvik

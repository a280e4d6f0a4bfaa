#include "wrenpost2/Waits.h"

#include "wrenpost2/Clock.h"
#include "wrenpost2/ProcessFlags.h"

#include <chrono>
#include <thread>

namespace wrenpost {

namespace {

bool Stopped(const std::atomic<bool>* abort)
{
    return Terminating || (abort && abort->load());
}

} // namespace

bool WaitStep(const std::atomic<bool>* abort)
{
    // A flag raised before the wait ends it at once, not after the first step.
    if (Stopped(abort))
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !Stopped(abort);
}

bool WaitFor(std::chrono::milliseconds wait, const std::atomic<bool>* abort)
{
    const auto until = SteadyNow() + wait;
    while (SteadyNow() < until)
        if (!WaitStep(abort))
            return false;
    return true;
}

bool WaitSeconds(int n, const std::atomic<bool>* abort)
{
    for (long step = 0; step < static_cast<long>(n) * 10; ++step)
        if (!WaitStep(abort))
            return false;
    return true;
}

} // namespace wrenpost

#include "wrenpost2/Waits.h"

#include "wrenpost2/Clock.h"
#include "wrenpost2/ProcessFlags.h"

#include <chrono>
#include <thread>

namespace wrenpost {

bool WaitStep()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !Terminating;
}

bool WaitFor(std::chrono::milliseconds wait)
{
    const auto until = SteadyNow() + wait;
    while (SteadyNow() < until)
        if (!WaitStep())
            return false;
    return true;
}

bool WaitSeconds(int n)
{
    for (long step = 0; step < static_cast<long>(n) * 10; ++step)
        if (!WaitStep())
            return false;
    return true;
}

} // namespace wrenpost

/*
 * Gives wall and steady time from replaceable sources, looked up at each call; an unset source
 * means the real clock.
 */
#include "wrenpost2/Clock.h"

namespace wrenpost {

TClockSources& ClockSources()
{
    // One instance shared by all callers, built on first use.
    static TClockSources sources;
    return sources;
}

TTimePoint SystemNow()
{
    if (ClockSources().SystemNow)
        return ClockSources().SystemNow();
    return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::chrono::steady_clock::time_point SteadyNow()
{
    if (ClockSources().SteadyNow)
        return ClockSources().SteadyNow();
    return std::chrono::steady_clock::now();
}

} // namespace wrenpost

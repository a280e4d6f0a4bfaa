#pragma once

#include "wrenpost2/Iso8601.h"

#include <chrono>
#include <functional>

namespace wrenpost {

// The library's time: wall-clock moments (signatures, token ages) and elapsed time (upload and
// status limits). Tests replace the sources to make time-dependent behaviour exact; an unset
// source means the system's clock.
struct TClockSources
{
    std::function<TTimePoint()> SystemNow;
    std::function<std::chrono::steady_clock::time_point()> SteadyNow;
};
TClockSources& ClockSources();

TTimePoint SystemNow();
std::chrono::steady_clock::time_point SteadyNow();

} // namespace wrenpost

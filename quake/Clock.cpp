/*
 * Gives the current time from a replaceable clock, or the system's local time when none is set.
 */
#include "quake/Clock.h"

#include <mutex>

namespace tremlark {
namespace {

std::mutex g_clockLock;
TClockFunction g_clock;

} // namespace

QDateTime Now()
{
    TClockFunction clock;
    {
        // Copied under the lock but called outside it, so a clock function may itself call
        // SetClock without deadlock.
        std::lock_guard lock(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(TClockFunction clock)
{
    std::lock_guard lock(g_clockLock);
    g_clock = std::move(clock);
}

} // namespace tremlark

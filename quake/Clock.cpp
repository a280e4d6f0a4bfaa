#include "Clock.h"

#include <mutex>

namespace tremlark {
namespace {

std::mutex g_clockLock;
ClockFunction g_clock;

} // namespace

QDateTime Now()
{
    ClockFunction clock;
    {
        std::lock_guard lock(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(ClockFunction clock)
{
    std::lock_guard lock(g_clockLock);
    g_clock = std::move(clock);
}

} // namespace tremlark

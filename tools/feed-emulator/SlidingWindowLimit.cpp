/*
 * Keeps the times of accepted requests, oldest first, and drops those a full window old before
 * each decision.
 */
#include "SlidingWindowLimit.h"

#include <algorithm>

namespace feedemulator {

TSlidingWindowLimit::TSlidingWindowLimit(int limit, std::chrono::milliseconds window) : FLimit(limit), FWindow(window)
{
    FClock.start();
}

void TSlidingWindowLimit::Expire() const
{
    const qint64 now = FClock.elapsed();
    // An entry exactly one window old no longer counts.
    while (!FTaken.empty() && now - FTaken.front() >= FWindow.count())
        FTaken.pop_front();
}

bool TSlidingWindowLimit::Take()
{
    Expire();
    if (static_cast<int>(FTaken.size()) >= FLimit)
        return false;
    FTaken.push_back(FClock.elapsed());
    return true;
}

int TSlidingWindowLimit::SecondsUntilFree() const
{
    Expire();
    if (static_cast<int>(FTaken.size()) < FLimit || FTaken.empty())
        return 1;
    const qint64 freeAt = FTaken.front() + FWindow.count();
    const qint64 waitMs = std::max<qint64>(0, freeAt - FClock.elapsed());
    // Rounded up, so a client does not return too early: 47700 ms left gives 48 s.
    return static_cast<int>(std::max<qint64>(1, (waitMs + 999) / 1000));
}

} // namespace feedemulator

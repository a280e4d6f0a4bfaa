#pragma once

// A rate limit as "N requests a minute": a request is refused while N others arrived within the
// window before it. Refused requests do not count.

#include <QElapsedTimer>

#include <chrono>
#include <deque>

namespace feedemulator {

class TSlidingWindowLimit
{
public:
    TSlidingWindowLimit(int limit, std::chrono::milliseconds window);
    bool Take();
    // Seconds until a request would be taken again (at least 1).
    int SecondsUntilFree() const;

private:
    void Expire() const;

    int FLimit;
    std::chrono::milliseconds FWindow;
    QElapsedTimer FClock;
    mutable std::deque<qint64> FTaken; // ms on FClock
};

} // namespace feedemulator

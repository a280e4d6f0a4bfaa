#pragma once

// A rate limit as "N requests a second with a burst of M": each request takes a token, tokens
// come back at the rate up to the burst.

#include <QElapsedTimer>

namespace feedemulator {

class TTokenBucket
{
public:
    TTokenBucket(double perSecond, double burst);
    bool Take(); // false: over the limit

private:
    double FPerSecond;
    double FBurst;
    double FTokens;
    QElapsedTimer FClock;
};

} // namespace feedemulator

/*
 * Refills by elapsed time whenever a token is asked for; the bucket starts full.
 */
#include "TokenBucket.h"

#include <algorithm>

namespace feedemulator {

TTokenBucket::TTokenBucket(double perSecond, double burst) : FPerSecond(perSecond), FBurst(burst), FTokens(burst)
{
    FClock.start();
}

bool TTokenBucket::Take()
{
    const double seconds = static_cast<double>(FClock.restart()) / 1000.0;
    // At 5 a second, 100 ms adds 0.5; fractions survive a refusal.
    FTokens = std::min(FBurst, FTokens + seconds * FPerSecond);
    if (FTokens < 1.0)
        return false;
    FTokens -= 1.0;
    return true;
}

} // namespace feedemulator

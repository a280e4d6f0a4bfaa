#include "quake/feed/ReconnectBackoff.h"

#include <QRandomGenerator>

#include <algorithm>

namespace tremlark::feed {

TReconnectBackoff::TReconnectBackoff(std::function<double()> random) : FRandom(std::move(random))
{
    if (!FRandom)
        FRandom = [] { return QRandomGenerator::global()->generateDouble(); };
}

std::chrono::milliseconds TReconnectBackoff::Next()
{
    const int failures = FFailures++;
    if (failures == 0)
        return std::chrono::milliseconds(0);
    // 1 s, 2 s, 4 s ... capped; the pause is drawn from its upper half so that it still grows.
    const long long ceiling = std::min<long long>(First.count() << std::min(failures - 1, 16), Most.count());
    const double fraction = 0.5 + 0.5 * std::clamp(FRandom(), 0.0, 1.0);
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(ceiling) * fraction));
}

void TReconnectBackoff::Reset()
{
    FFailures = 0;
}

} // namespace tremlark::feed

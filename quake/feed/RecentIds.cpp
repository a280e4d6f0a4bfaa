/*
 * Pairs a set for lookup with a queue for age; both must hold the same ids, at least one.
 */
#include "RecentIds.h"

#include <algorithm>

namespace tremlark::feed {

TRecentIds::TRecentIds(int capacity) : FCapacity(std::max(capacity, 1))
{}

bool TRecentIds::Take(const QString& id)
{
    if (FIds.contains(id))
        return false;
    FIds.insert(id);
    FOrder.enqueue(id);
    while (FOrder.size() > FCapacity)
        FIds.remove(FOrder.dequeue());
    return true;
}

} // namespace tremlark::feed

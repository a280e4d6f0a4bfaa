/*
 * Collects distinct log lines under a lock, in the order they first arrived, until a caller takes
 * them all.
 */
#include "wrenpost2/LogList.h"

#include <algorithm>

namespace wrenpost {

void TLogList::Add(const std::string& text)
{
    std::lock_guard guard(FLock);
    // A repeated line is dropped only while its first copy is still waiting.
    if (std::find(FItems.begin(), FItems.end(), text) == FItems.end())
        FItems.push_back(text);
}

std::vector<std::string> TLogList::TakeAll()
{
    std::lock_guard guard(FLock);
    std::vector<std::string> out(std::make_move_iterator(FItems.begin()), std::make_move_iterator(FItems.end()));
    FItems.clear();
    return out;
}

bool TLogList::Empty() const
{
    std::lock_guard guard(FLock);
    return FItems.empty();
}

} // namespace wrenpost

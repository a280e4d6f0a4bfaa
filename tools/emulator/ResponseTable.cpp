#include "ResponseTable.h"

#include "PathPattern.h"

namespace emulator {
namespace {

// The entry for a path: its own, else the first pattern that matches it.
template <typename Map> auto FindFor(Map& map, const std::string& path)
{
    if (auto exact = map.find(path); exact != map.end())
        return exact;
    for (auto entry = map.begin(); entry != map.end(); ++entry)
        if (entry->first.find('*') != std::string::npos && PathMatches(entry->first, path))
            return entry;
    return map.end();
}

} // namespace

void TResponseTable::SetResponse(const std::string& path, TCannedResponse response)
{
    std::lock_guard lock(FMutex);
    FCanned[path] = std::move(response);
}

void TResponseTable::ClearResponses()
{
    std::lock_guard lock(FMutex);
    FCanned.clear();
}

void TResponseTable::SetHandler(const std::string& path, TEmulator::Handler handler)
{
    std::lock_guard lock(FMutex);
    if (handler)
        FHandlers[path] = std::move(handler);
    else
        FHandlers.erase(path);
}

std::optional<TCannedResponse> TResponseTable::Answer(const TRecordedRequest& request) const
{
    TEmulator::Handler handler;
    {
        std::lock_guard lock(FMutex);
        if (auto canned = FindFor(FCanned, request.Path); canned != FCanned.end())
            return canned->second;
        auto found = FindFor(FHandlers, request.Path);
        if (found == FHandlers.end())
            return std::nullopt;
        handler = found->second;
    }
    // Run outside the lock: a handler may take its time or configure the emulator itself.
    return handler(request);
}

} // namespace emulator

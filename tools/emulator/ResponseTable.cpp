#include "ResponseTable.h"

namespace emulator {

void ResponseTable::SetResponse(const std::string& path, CannedResponse response)
{
    std::lock_guard lock(FMutex);
    FCanned[path] = std::move(response);
}

void ResponseTable::ClearResponses()
{
    std::lock_guard lock(FMutex);
    FCanned.clear();
}

void ResponseTable::SetHandler(const std::string& path, Emulator::Handler handler)
{
    std::lock_guard lock(FMutex);
    if (handler)
        FHandlers[path] = std::move(handler);
    else
        FHandlers.erase(path);
}

std::optional<CannedResponse> ResponseTable::Answer(const RecordedRequest& request) const
{
    Emulator::Handler handler;
    {
        std::lock_guard lock(FMutex);
        if (auto canned = FCanned.find(request.Path); canned != FCanned.end())
            return canned->second;
        auto found = FHandlers.find(request.Path);
        if (found == FHandlers.end())
            return std::nullopt;
        handler = found->second;
    }
    // Run outside the lock: a handler may take its time or configure the emulator itself.
    return handler(request);
}

} // namespace emulator

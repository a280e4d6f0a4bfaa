#pragma once

#include "Emulator.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace emulator {

// What to answer per path: canned responses set by the owner, then registered handlers.
class ResponseTable
{
public:
    void SetResponse(const std::string& path, CannedResponse response);
    void ClearResponses();
    void SetHandler(const std::string& path, Emulator::Handler handler);

    // Empty when the path has neither a canned response nor a handler.
    std::optional<CannedResponse> Answer(const RecordedRequest& request) const;

private:
    mutable std::mutex FMutex;
    std::map<std::string, CannedResponse> FCanned;
    std::map<std::string, Emulator::Handler> FHandlers;
};

} // namespace emulator

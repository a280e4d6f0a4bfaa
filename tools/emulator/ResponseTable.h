#pragma once

#include "emulator/Emulator.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace emulator {

// What to answer per path: canned responses set by the owner, then registered handlers.
class TResponseTable
{
public:
    void SetResponse(const std::string& path, TCannedResponse response);
    void ClearResponses();
    void SetHandler(const std::string& path, TEmulator::Handler handler);

    // Empty when the path has neither a canned response nor a handler.
    std::optional<TCannedResponse> Answer(const TRecordedRequest& request) const;

private:
    mutable std::mutex FMutex;
    std::map<std::string, TCannedResponse> FCanned;
    std::map<std::string, TEmulator::Handler> FHandlers;
};

} // namespace emulator

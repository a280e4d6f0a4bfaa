#pragma once

#include "Emulator.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// The failures the owner asked for, played to the requests they name, in the order they were asked for.
class FaultPlan
{
public:
    void Add(const std::string& path, Fault fault);
    void Clear();
    // The fault's answer when this request is one of those the plan fails; counts it either way.
    std::optional<CannedResponse> Take(const RecordedRequest& request);

private:
    struct Entry
    {
        std::string Path;
        Fault Plan;
        int Seen = 0; // requests of the path since the fault was added
    };
    std::mutex FMutex;
    std::vector<Entry> FEntries;
};

} // namespace emulator

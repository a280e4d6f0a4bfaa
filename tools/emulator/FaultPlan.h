#pragma once

#include "emulator/Emulator.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace emulator {

// The answer that plays a fault in place of the real one. A Cut fault needs the real answer,
// which it cuts; the others replace it. A status on a Misskey path (under /api/) carries that
// server's error document, one on a Bluesky path (under /xrpc/) the XRPC error document.
TCannedResponse FaultAnswer(const TFault& fault, TCannedResponse real = {}, std::string_view path = {});

// "PATH:KIND[:SKIP[:COUNT]]", KIND a status from 400 to 599, "stall", "reset", "made-then-reset",
// "cut" or "slow"; SKIP defaults to 0 and COUNT to 1. Nothing when the text is not that.
std::optional<std::pair<std::string, TFault>> ParseFaultSpec(std::string_view text);

// The failures the owner asked for, played to the requests they name, in the order they were asked for.
class TFaultPlan
{
public:
    void Add(const std::string& path, TFault fault);
    void Clear();
    // The fault for this request when it is one of those the plan fails; counts it either way.
    std::optional<TFault> Take(const TRecordedRequest& request);

private:
    struct Entry
    {
        std::string Path;
        TFault Plan;
        int Seen = 0; // requests of the path since the fault was added
    };
    std::mutex FMutex;
    std::vector<Entry> FEntries;
};

} // namespace emulator

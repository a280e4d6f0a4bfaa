#include "FaultPlan.h"

#include "PathPattern.h"
#include "ServiceAnswers.h"

#include <nlohmann/json.hpp>

namespace emulator {
namespace {

std::string ReasonOf(int status)
{
    switch (status) {
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Error";
    }
}

// The service's problem document for an answer with no more to say than its status.
CannedResponse Answer(const Fault& fault)
{
    if (fault.Type == Fault::Kind::Stall) {
        CannedResponse stall;
        stall.Stall = true;
        return stall;
    }
    nlohmann::ordered_json body;
    body["title"] = ReasonOf(fault.Status);
    body["detail"] = ReasonOf(fault.Status);
    body["type"] = "about:blank";
    body["status"] = fault.Status;
    CannedResponse answer = JsonAnswer(fault.Status, body.dump());
    answer.Headers.insert(answer.Headers.end(), fault.Headers.begin(), fault.Headers.end());
    return answer;
}

} // namespace

void FaultPlan::Add(const std::string& path, Fault fault)
{
    std::lock_guard lock(FMutex);
    FEntries.push_back({path, fault, 0});
}

void FaultPlan::Clear()
{
    std::lock_guard lock(FMutex);
    FEntries.clear();
}

std::optional<CannedResponse> FaultPlan::Take(const RecordedRequest& request)
{
    std::lock_guard lock(FMutex);
    std::optional<CannedResponse> answer;
    for (auto entry = FEntries.begin(); entry != FEntries.end();) {
        if (!PathMatches(entry->Path, request.Path)) {
            ++entry;
            continue;
        }
        const int seen = entry->Seen++;
        const bool fails = seen >= entry->Plan.Skip && seen < entry->Plan.Skip + entry->Plan.Count;
        if (fails && !answer)
            answer = Answer(entry->Plan);
        if (entry->Seen >= entry->Plan.Skip + entry->Plan.Count)
            entry = FEntries.erase(entry);
        else
            ++entry;
    }
    return answer;
}

} // namespace emulator

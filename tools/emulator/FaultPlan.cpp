/*
 * Parses descriptions of deliberate failures, decides which requests they hit and builds the
 * answers that play them. A spec text becomes a path and a TFault, TFaultPlan keeps these in the
 * order they were added, and Take counts each matching request against them and returns the fault
 * to play, if there is one. FaultAnswer then turns that fault into a canned response, either by
 * marking the real answer or by making an error document in the style of the service the path
 * belongs to. The plan's entries are guarded by one mutex; the parsing and answer building share
 * no state.
 */
#include "FaultPlan.h"

#include <algorithm>

#include "MisskeyAnswers.h"
#include "PathPattern.h"
#include "ServiceAnswers.h"
#include "XrpcAnswers.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>

namespace emulator {
namespace {

constexpr std::string_view MisskeyPrefix = "/api/";
constexpr std::string_view XrpcPrefix = "/xrpc/";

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

} // namespace

// A status fault carries the service's problem document for an answer with no more to say.
TCannedResponse FaultAnswer(const TFault& fault, TCannedResponse real, std::string_view path)
{
    TCannedResponse answer;
    switch (fault.Type) {
    case TFault::Kind::Stall:
        answer.Stall = true;
        return answer;
    // Both kinds give the same dropped connection. Whether the request was carried out before the
    // drop cannot be read from this answer, so a caller that treats them differently has to look
    // at the fault's Type.
    case TFault::Kind::Reset:
    case TFault::Kind::MadeThenReset:
        answer.Drop = true;
        return answer;
    case TFault::Kind::Cut:
        // Cut and Slow return the real answer with one field changed, so the caller must have
        // produced it and passed it in. WriteAnswer later stops a cut body at half its length.
        real.CutBody = true;
        return real;
    case TFault::Kind::Slow:
        real.DelayMs = TFault::SlowAnswerMs;
        return real;
    case TFault::Kind::Status:
        break;
    }
    // An rfind limited to position 0 is a starts-with test. An empty path, the default, matches
    // neither prefix and gets the general problem document below.
    if (path.rfind(XrpcPrefix, 0) == 0)
        return XrpcFaultAnswer(fault.Status, fault.Headers);
    if (path.rfind(MisskeyPrefix, 0) == 0) {
        answer = MisskeyFaultAnswer(fault.Status);
        answer.Headers.insert(answer.Headers.end(), fault.Headers.begin(), fault.Headers.end());
        // A 429 should tell the client how long to wait. The one-second default is added only when
        // the fault brings no Retry-After of its own, so the client does not see two values.
        const bool waitGiven = std::any_of(fault.Headers.begin(), fault.Headers.end(),
                                           [](const auto& header) { return header.first == "Retry-After"; });
        if (fault.Status == 429 && !waitGiven)
            answer.Headers.emplace_back("Retry-After", "1");
        return answer;
    }
    nlohmann::ordered_json body;
    body["title"] = ReasonOf(fault.Status);
    body["detail"] = ReasonOf(fault.Status);
    body["type"] = "about:blank";
    body["status"] = fault.Status;
    answer = JsonAnswer(fault.Status, body.dump());
    answer.Headers.insert(answer.Headers.end(), fault.Headers.begin(), fault.Headers.end());
    const bool resetGiven = std::any_of(fault.Headers.begin(), fault.Headers.end(),
                                        [](const auto& header) { return header.first == "x-rate-limit-reset"; });
    if (fault.Status == 429 && !resetGiven) {
        // Too many requests, for a moment: the window resets within the next second.
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        // The clock is cut down to whole seconds before 1 is added: at 100.7 the header says 101,
        // so the reset is at most one second away.
        answer.Headers.emplace_back("x-rate-limit-reset",
                                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count() + 1));
    }
    return answer;
}

std::optional<std::pair<std::string, TFault>> ParseFaultSpec(std::string_view text)
{
    // Splits at every colon and keeps empty fields, so "/a:429:2" gives "/a", "429" and "2", and a
    // text without a colon gives one field. A path in a spec therefore cannot contain a colon
    // itself.
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t colon = text.find(':', start);
        fields.push_back(text.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (colon == std::string_view::npos)
            break;
        start = colon + 1;
    }
    auto number = [](std::string_view field, int least, int most) -> std::optional<int> {
        int value = 0;
        // The whole field has to be consumed, which refuses "5x" as well as an empty field. A
        // number too large for int comes back as an error and is refused too.
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || error != std::errc() || end != field.data() + field.size() || value < least ||
            value > most)
            return std::nullopt;
        return value;
    };
    // The emptiness test has to come before the first character is read. At least a path and a
    // kind are required, and at most a skip and a count may follow.
    if (fields.size() < 2 || fields.size() > 4 || fields[0].empty() || fields[0][0] != '/')
        return std::nullopt;
    TFault fault;
    if (fields[1] == "stall")
        fault.Type = TFault::Kind::Stall;
    else if (fields[1] == "reset")
        fault.Type = TFault::Kind::Reset;
    else if (fields[1] == "made-then-reset")
        fault.Type = TFault::Kind::MadeThenReset;
    else if (fields[1] == "cut")
        fault.Type = TFault::Kind::Cut;
    else if (fields[1] == "slow")
        fault.Type = TFault::Kind::Slow;
    else if (const auto status = number(fields[1], 400, 599))
        fault.Status = *status;
    else
        return std::nullopt;
    // Bounding both numbers keeps Skip + Count, which Take computes as an int, at 2000000 or less,
    // far from overflow.
    constexpr int Most = 1000000;
    if (fields.size() > 2) {
        const auto skip = number(fields[2], 0, Most);
        if (!skip)
            return std::nullopt;
        fault.Skip = *skip;
    }
    if (fields.size() > 3) {
        const auto count = number(fields[3], 1, Most);
        if (!count)
            return std::nullopt;
        fault.Count = *count;
    }
    return std::make_pair(std::string(fields[0]), fault);
}

void TFaultPlan::Add(const std::string& path, TFault fault)
{
    std::lock_guard lock(FMutex);
    FEntries.push_back({path, fault, 0});
}

void TFaultPlan::Clear()
{
    std::lock_guard lock(FMutex);
    FEntries.clear();
}

// Counts the request in each entry whose path matches, and returns a copy of the fault, which
// stays valid after its entry is erased.
std::optional<TFault> TFaultPlan::Take(const TRecordedRequest& request)
{
    std::lock_guard lock(FMutex);
    std::optional<TFault> answer;
    for (auto entry = FEntries.begin(); entry != FEntries.end();) {
        if (!PathMatches(entry->Path, request.Path)) {
            ++entry;
            continue;
        }
        // Seen is the number of matching requests before this one. With Skip 1 and Count 2,
        // request 0 passes, requests 1 and 2 fail, and the entry is erased once Seen reaches 3.
        const int seen = entry->Seen++;
        const bool fails = seen >= entry->Plan.Skip && seen < entry->Plan.Skip + entry->Plan.Count;
        // Only the earliest failing entry answers, but later ones still count the request. Two
        // entries for one path with Count 1 and Skips 0 and 1 thus fail the first and the second
        // request.
        if (fails && !answer)
            answer = entry->Plan;
        if (entry->Seen >= entry->Plan.Skip + entry->Plan.Count)
            entry = FEntries.erase(entry);
        else
            ++entry;
    }
    return answer;
}

} // namespace emulator

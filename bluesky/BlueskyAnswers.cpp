/*
 * Turns response bodies and headers of the service into typed values, without throwing on
 * malformed JSON. The body readers parse leniently and look fields up through one helper that
 * gives an empty string for whatever is absent or not a string. Each reader then decides whether
 * what it found is enough, and returns nullopt if not. The rate-limit reader works on headers and
 * bounds the wait it returns.
 */
#include "bluesky/BlueskyAnswers.h"

#include "wrenhttp/RetryAfter.h"

#include <algorithm>
#include <charconv>
#include <strings.h>

namespace bluesky {

namespace {

nlohmann::json Parsed(const std::string& body)
{
    // With exceptions off, bad JSON gives a discarded value. That is not an object, so every
    // StringAt on it returns an empty string.
    return nlohmann::json::parse(body, nullptr, false);
}

std::string StringAt(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

constexpr std::chrono::milliseconds LongestWait = std::chrono::hours(24);

// The first header of that name decides, in any letter case. Its value must be a whole
// non-negative number once spaces are trimmed: " 120 " is read, "120s" gives nullopt.
std::optional<long long> EpochSeconds(const wrenpost::THttpHeaders& headers, const char* name)
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name) != 0)
            continue;
        std::string_view text = value;
        while (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        long long seconds = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || seconds < 0)
            return std::nullopt;
        return seconds;
    }
    return std::nullopt;
}

} // namespace

TBlueskyError ReadError(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    return {StringAt(doc, "error"), StringAt(doc, "message")};
}

std::optional<TBlueskySession> ReadSession(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    TBlueskySession session{StringAt(doc, "accessJwt"), StringAt(doc, "refreshJwt"), StringAt(doc, "did"),
                            StringAt(doc, "handle")};
    if (session.Empty())
        return std::nullopt;
    return session;
}

std::optional<nlohmann::json> ReadBlob(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    if (!doc.is_object())
        return std::nullopt;
    const auto blob = doc.find("blob");
    if (blob == doc.end() || StringAt(*blob, "$type") != "blob" || StringAt(*blob, "mimeType").empty())
        return std::nullopt;
    const auto ref = blob->find("ref");
    const auto size = blob->find("size");
    if (ref == blob->end() || StringAt(*ref, "$link").empty() || size == blob->end() || !size->is_number_integer())
        return std::nullopt;
    // The blob object is returned whole, with any fields not checked here, for use in the post
    // record.
    return *blob;
}

std::optional<TStrongRef> ReadRecordRef(const std::string& body)
{
    const nlohmann::json doc = Parsed(body);
    TStrongRef ref{StringAt(doc, "uri"), StringAt(doc, "cid")};
    if (ref.Uri.rfind("at://", 0) != 0 || ref.Cid.empty())
        return std::nullopt;
    return ref;
}

// The status alone is not enough: 400 also answers malformed requests, which a new token would not
// cure.
bool IsStaleToken(long status, const TBlueskyError& error)
{
    return (status == 400 || status == 401) && (error.Error == "ExpiredToken" || error.Error == "InvalidToken");
}

std::optional<std::chrono::milliseconds> RateLimitWait(const wrenpost::THttpHeaders& headers,
                                                       std::chrono::system_clock::time_point now)
{
    using namespace std::chrono;
    // A missing reset header and an unreadable one are treated alike: Retry-After is tried
    // instead.
    const std::optional<long long> reset = EpochSeconds(headers, "ratelimit-reset");
    if (!reset)
        return wrenpost::RetryAfterWait(headers, now);
    const long long nowMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    // Compared in seconds first: a reset far in the future must not overflow the milliseconds.
    if (*reset > nowMs / 1000 + duration_cast<seconds>(LongestWait).count())
        return LongestWait;
    // The reset is a point in time, so now is subtracted: reset 1000 at 997,500 ms leaves 2,500
    // ms. A reset already past gives zero.
    return std::clamp(milliseconds(*reset * 1000 - nowMs), milliseconds(0), LongestWait);
}

} // namespace bluesky

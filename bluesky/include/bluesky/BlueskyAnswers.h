#pragma once

// What the service's XRPC answers mean to a poster. Every reader takes any bytes: an answer that
// is not the document it should be gives nothing (or an error with an empty name), never a throw.

#include "bluesky/BlueskySession.h"
#include "wrenhttp/HttpClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace bluesky {

// {"error":"ExpiredToken","message":"Token has expired"}, the shape of every refusal.
struct TBlueskyError
{
    std::string Error;   // empty: not that shape
    std::string Message; // the service's words, for the log
};
TBlueskyError ReadError(const std::string& body);

// createSession's and refreshSession's answer, when it holds both tokens and the did.
std::optional<TBlueskySession> ReadSession(const std::string& body);

// uploadBlob's "blob", kept whole to go into an embed, when it is a blob with a reference.
std::optional<nlohmann::json> ReadBlob(const std::string& body);

// createRecord's "uri" and "cid".
std::optional<TStrongRef> ReadRecordRef(const std::string& body);

// The call's access token is no longer good: refreshing the session and calling again mends it.
bool IsStaleToken(long status, const TBlueskyError& error);

// The wait a 429 asks for: until its "ratelimit-reset" (seconds since the epoch), else its
// Retry-After; at most a day, 0 when the time has passed; nothing when neither says.
std::optional<std::chrono::milliseconds> RateLimitWait(const wrenpost::THttpHeaders& headers,
                                                       std::chrono::system_clock::time_point now);

} // namespace bluesky

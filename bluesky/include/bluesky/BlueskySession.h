#pragma once

#include <string>

namespace bluesky {

// What createSession gives: the short-lived access token every call carries, the refresh token
// that renews it, and the account's identity. The caller keeps it protected between runs.
struct TBlueskySession
{
    std::string AccessJwt;
    std::string RefreshJwt;
    std::string Did;
    std::string Handle;

    bool Empty() const { return AccessJwt.empty() || RefreshJwt.empty() || Did.empty(); }
    bool operator==(const TBlueskySession&) const = default;
};

// A record the service made, as replies and embeds name it.
struct TStrongRef
{
    std::string Uri; // "at://did/collection/rkey"
    std::string Cid;

    bool operator==(const TStrongRef&) const = default;
};

} // namespace bluesky

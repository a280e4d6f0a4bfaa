#pragma once

#include "emulator/Emulator.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace emulator {

// The sessions' tokens: access tokens that expire, refresh tokens that are spent by one renewal.
// Each is shaped as the service's are, a JSON web token whose claims name its scope, its account
// and its times, so that a client can read when it expires; its signature is only random.
// Every member may be called from any server thread.
class TBlueskyTokens
{
public:
    using TimePoint = std::chrono::system_clock::time_point;

    struct TPair
    {
        std::string Access;
        std::string Refresh;
    };

    TBlueskyTokens(std::chrono::seconds accessLifetime, std::string did)
        : FAccessLifetime(accessLifetime), FDid(std::move(did))
    {}

    TPair Issue(TimePoint now);
    // The request's bearer access token checked; nothing when it is good, else the refusal.
    std::optional<TCannedResponse> RefusedAccess(const TRecordedRequest& request, TimePoint now) const;
    // A new pair for the request's bearer refresh token, which is spent; else the refusal.
    TPair Renew(const TRecordedRequest& request, TimePoint now, std::optional<TCannedResponse>& refusal);

    void ExpireAccess(TimePoint now);
    void RefuseNextRenewal();

private:
    enum class TKind
    {
        Access,
        Refresh
    };
    struct TToken
    {
        TKind Kind;
        TimePoint Expires;
        bool Spent = false;
    };

    TPair IssueLocked(TimePoint now);
    std::string Token(const char* scope, TimePoint now, TimePoint expires) const;

    const std::chrono::seconds FAccessLifetime;
    const std::string FDid;
    mutable std::mutex FMutex;
    std::map<std::string, TToken> FTokens;
    bool FRefuseRenewal = false;
};

} // namespace emulator

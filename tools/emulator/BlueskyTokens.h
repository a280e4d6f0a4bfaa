#pragma once

#include "emulator/Emulator.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace emulator {

// The sessions' tokens: access tokens that expire, refresh tokens that are spent by one renewal.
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

    explicit TBlueskyTokens(std::chrono::seconds accessLifetime) : FAccessLifetime(accessLifetime) {}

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

    const std::chrono::seconds FAccessLifetime;
    mutable std::mutex FMutex;
    std::map<std::string, TToken> FTokens;
    bool FRefuseRenewal = false;
};

} // namespace emulator

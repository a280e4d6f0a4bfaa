#include "BlueskyTokens.h"

#include "OAuthCrypto.h"
#include "WireText.h"
#include "XrpcAnswers.h"

#include <nlohmann/json.hpp>

namespace emulator {
namespace {

constexpr std::string_view BearerPrefix = "Bearer ";
constexpr std::chrono::days RefreshLifetime{90};

std::optional<std::string> BearerToken(const TRecordedRequest& request)
{
    const std::string* authorization = FindHeader(request.Headers, "Authorization");
    if (!authorization || !StartsWithNoCase(*authorization, BearerPrefix))
        return std::nullopt;
    return authorization->substr(BearerPrefix.size());
}

TCannedResponse AuthenticationRequired()
{
    return XrpcError(401, "AuthenticationRequired", "Authentication Required");
}

} // namespace

TBlueskyTokens::TPair TBlueskyTokens::Issue(TimePoint now)
{
    std::lock_guard lock(FMutex);
    return IssueLocked(now);
}

std::string TBlueskyTokens::Token(const char* scope, TimePoint now, TimePoint expires) const
{
    const auto seconds = [](TimePoint at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    };
    nlohmann::ordered_json claims;
    claims["scope"] = scope;
    claims["sub"] = FDid;
    claims["iat"] = seconds(now);
    claims["exp"] = seconds(expires);
    claims["jti"] = RandomToken(24); // no two alike, even within one second
    // Letters and digits are Base64 of the URL alphabet too: the length of a 64-byte signature's.
    return Base64Url(R"({"typ":"at+jwt","alg":"ES256K"})") + "." + Base64Url(claims.dump()) + "." + RandomToken(86);
}

TBlueskyTokens::TPair TBlueskyTokens::IssueLocked(TimePoint now)
{
    const TimePoint accessExpires = now + FAccessLifetime;
    const TimePoint refreshExpires = now + RefreshLifetime;
    TPair pair{Token("com.atproto.access", now, accessExpires), Token("com.atproto.refresh", now, refreshExpires)};
    FTokens[pair.Access] = {TKind::Access, accessExpires};
    FTokens[pair.Refresh] = {TKind::Refresh, refreshExpires};
    return pair;
}

std::optional<TCannedResponse> TBlueskyTokens::RefusedAccess(const TRecordedRequest& request, TimePoint now) const
{
    const std::optional<std::string> token = BearerToken(request);
    if (!token)
        return AuthenticationRequired();
    std::lock_guard lock(FMutex);
    const auto found = FTokens.find(*token);
    if (found == FTokens.end())
        return XrpcError(401, "InvalidToken", "Token could not be verified");
    if (found->second.Kind != TKind::Access)
        return XrpcError(400, "InvalidToken", "Bad token scope");
    if (now >= found->second.Expires)
        return XrpcError(400, "ExpiredToken", "Token has expired");
    return std::nullopt;
}

TBlueskyTokens::TPair TBlueskyTokens::Renew(const TRecordedRequest& request, TimePoint now,
                                            std::optional<TCannedResponse>& refusal)
{
    const std::optional<std::string> token = BearerToken(request);
    if (!token) {
        refusal = AuthenticationRequired();
        return {};
    }
    std::lock_guard lock(FMutex);
    const auto found = FTokens.find(*token);
    if (found == FTokens.end()) {
        refusal = XrpcError(401, "InvalidToken", "Token could not be verified");
        return {};
    }
    TToken& refresh = found->second;
    if (refresh.Kind != TKind::Refresh) {
        refusal = XrpcError(400, "InvalidToken", "Invalid token type");
        return {};
    }
    if (refresh.Spent) {
        refusal = XrpcError(400, "ExpiredToken", "Token has been revoked");
        return {};
    }
    if (FRefuseRenewal || now >= refresh.Expires) {
        FRefuseRenewal = false;
        refresh.Spent = true;
        refusal = XrpcError(400, "ExpiredToken", "Token has expired");
        return {};
    }
    refresh.Spent = true;
    return IssueLocked(now);
}

void TBlueskyTokens::ExpireAccess(TimePoint now)
{
    std::lock_guard lock(FMutex);
    for (auto& [text, token] : FTokens)
        if (token.Kind == TKind::Access && token.Expires > now)
            token.Expires = now;
}

void TBlueskyTokens::RefuseNextRenewal()
{
    std::lock_guard lock(FMutex);
    FRefuseRenewal = true;
}

} // namespace emulator

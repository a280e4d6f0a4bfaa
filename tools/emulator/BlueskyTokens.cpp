#include "BlueskyTokens.h"

#include "OAuthCrypto.h"
#include "WireText.h"
#include "XrpcAnswers.h"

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

TBlueskyTokens::TPair TBlueskyTokens::IssueLocked(TimePoint now)
{
    TPair pair{"access." + RandomToken(40), "refresh." + RandomToken(40)};
    FTokens[pair.Access] = {TKind::Access, now + FAccessLifetime};
    FTokens[pair.Refresh] = {TKind::Refresh, now + RefreshLifetime};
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

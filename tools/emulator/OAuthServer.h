#pragma once

#include "Emulator.h"
#include "OAuthSettings.h"
#include "WireText.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace emulator {

// The authorisation side of the emulated service: its endpoints and the tokens it has issued.
// Every member may be called from any server thread.
class OAuthServer
{
public:
    explicit OAuthServer(OAuthSettings settings);

    // origin: "https://host:port" of this server, used when a request carries no Host header.
    OAuth1Check VerifyOAuth1(const RecordedRequest& request, const std::string& origin, NonceRule rule);
    BearerCheck CheckBearer(const RecordedRequest& request) const;
    const OAuthUser& User() const { return FSettings.User; }

    CannedResponse RequestToken(const RecordedRequest& request, const std::string& origin);
    CannedResponse AuthorizePage(const RecordedRequest& request);
    CannedResponse AccessToken(const RecordedRequest& request, const std::string& origin);
    CannedResponse AuthorizeCode(const RecordedRequest& request);
    // The site's home page, where the OAuth 2.0 redirect lands.
    CannedResponse HomePage(const RecordedRequest& request) const;
    CannedResponse Token(const RecordedRequest& request);

private:
    struct RequestTokenGrant
    {
        std::string Secret;
        std::string Pin;
    };
    struct CodeGrant
    {
        std::string RedirectUri, Challenge, Method, Scope;
        bool Used = false;
    };
    struct BearerGrant
    {
        std::chrono::system_clock::time_point Expiry;
        std::string Scope;
    };
    struct Signed
    {
        OAuth1Check Check;
        std::string Token; // the oauth_token entry, empty when none
        NameValueList Parameters;
    };

    Signed Verify(const RecordedRequest& request, const std::string& origin, NonceRule rule);
    std::chrono::system_clock::time_point Now() const;
    bool ClientAuthenticated(const RecordedRequest& request) const;
    CannedResponse GrantTokens(const std::string& scope); // caller holds FMutex
    CannedResponse ExchangeCode(const NameValueList& form);
    CannedResponse Refresh(const NameValueList& form);

    const OAuthSettings FSettings;
    mutable std::mutex FMutex;
    std::set<std::string> FNonces;
    std::map<std::string, RequestTokenGrant> FRequestTokens;
    std::map<std::string, std::string> FAccessTokens; // token -> secret
    std::map<std::string, CodeGrant> FCodes;
    std::map<std::string, BearerGrant> FBearers;
    std::map<std::string, std::string> FRefreshTokens; // unused refresh token -> scope
};

// The request's form body, or nothing when it is not application/x-www-form-urlencoded.
NameValueList FormBody(const RecordedRequest& request);

} // namespace emulator

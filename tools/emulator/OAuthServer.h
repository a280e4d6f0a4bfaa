#pragma once

#include "WireText.h"
#include "emulator/Emulator.h"
#include "emulator/OAuthSettings.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace emulator {

// The authorisation side of the emulated service: its endpoints and the tokens it has issued.
// Every member may be called from any server thread.
class TOAuthServer
{
public:
    explicit TOAuthServer(TOAuthSettings settings);

    // origin: "https://host:port" of this server, used when a request carries no Host header.
    TOAuth1Check VerifyOAuth1(const TRecordedRequest& request, const std::string& origin, TNonceRule rule);
    TBearerCheck CheckBearer(const TRecordedRequest& request) const;
    // The account that grants authorisations from now on; tokens granted before keep theirs.
    void SignIn(TOAuthUser user);

    TCannedResponse RequestToken(const TRecordedRequest& request, const std::string& origin);
    TCannedResponse AuthorizePage(const TRecordedRequest& request);
    TCannedResponse AccessToken(const TRecordedRequest& request, const std::string& origin);
    TCannedResponse AuthorizeCode(const TRecordedRequest& request);
    // The site's home page, where the OAuth 2.0 redirect lands.
    TCannedResponse HomePage(const TRecordedRequest& request) const;
    TCannedResponse Token(const TRecordedRequest& request);

private:
    struct TRequestTokenGrant
    {
        std::string Secret;
        std::string Pin;
    };
    struct TCodeGrant
    {
        std::string RedirectUri, Challenge, Method, Scope;
        bool Used = false;
        TOAuthUser User;
    };
    struct BearerGrant
    {
        std::chrono::system_clock::time_point Expiry;
        std::string Scope;
        TOAuthUser User;
    };
    struct TRefreshGrant
    {
        std::string Scope;
        TOAuthUser User;
    };
    struct Signed
    {
        TOAuth1Check Check;
        std::string Token; // the oauth_token entry, empty when none
        TNameValueList Parameters;
    };

    Signed Verify(const TRecordedRequest& request, const std::string& origin, TNonceRule rule);
    std::chrono::system_clock::time_point Now() const;
    bool ClientAuthenticated(const TRecordedRequest& request) const;
    TOAuthUser SignedIn() const;
    TCannedResponse GrantTokens(const std::string& scope, const TOAuthUser& user); // caller holds FMutex
    TCannedResponse ExchangeCode(const TNameValueList& form);
    TCannedResponse Refresh(const TNameValueList& form);

    const TOAuthSettings FSettings;
    mutable std::mutex FMutex;
    std::set<std::string> FNonces;
    std::map<std::string, TRequestTokenGrant> FRequestTokens;
    std::map<std::string, std::string> FAccessTokens; // token -> secret
    std::map<std::string, TCodeGrant> FCodes;
    std::map<std::string, BearerGrant> FBearers;
    std::map<std::string, TRefreshGrant> FRefreshTokens; // unused ones
    TOAuthUser FSignedIn;
};

// The request's form body, or nothing when it is not application/x-www-form-urlencoded.
TNameValueList FormBody(const TRecordedRequest& request);

} // namespace emulator

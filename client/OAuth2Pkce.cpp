#include "OAuthText.h"
#include "RandomText.h"
#include "Reports.h"
#include "wrenhttp/Base64.h"
#include "wrenhttp/HttpText.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/JsonText.h"
#include "wrenpost2/ServiceHosts.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <openssl/sha.h>

#include <algorithm>
#include <regex>

namespace wrenpost {

namespace {

constexpr const char* AuthorizeHint = "Login and authorize a app";

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// The value of a query parameter exactly as written in the URL (no percent-decoding).
std::optional<std::string> QueryValue(const std::string& url, const std::string& name)
{
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*:");
    if (!std::regex_search(url, scheme))
        throw std::invalid_argument("The redirected address is not a URL");
    const std::size_t question = url.find('?');
    if (question == std::string::npos)
        return std::nullopt;
    const std::string query = url.substr(question + 1, url.find('#', question) - question - 1);
    for (const auto& [n, value] : SplitNameValuePairs(query, "&"))
        if (n == name)
            return value;
    return std::nullopt;
}

} // namespace

std::string RandomText(int n)
{
    return RandomFromAlphabet(static_cast<std::size_t>(std::max(n, 0)),
                              "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
}

std::string MakeChallenge(const std::string& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    std::string text = Base64Encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    text = text.substr(0, text.find('='));
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::unique_ptr<THttpClient> TWrenpost2::NewTokenClient_v2() const
{
    auto client = NewClient();
    client->SetBasicAuthentication(v2_ClientID, v2_ClientSecret);
    client->SetContentType("application/x-www-form-urlencoded");
    return client;
}

void TWrenpost2::Authorize_v2()
{
    try {
        v2_State = RandomText(16);
        v2_CodeVerifier = RandomText(64);
        v2_Challenge = v2_ChallengeMethod == "plain" ? v2_CodeVerifier : MakeChallenge(v2_CodeVerifier);
        FHTTPProc = THTTPProc::hpAuth_v2;
        std::string query;
        AddParam(query, "response_type", "code");
        AddParam(query, "client_id", v2_ClientID);
        AddParam(query, "redirect_uri", v2_RedirectURL);
        AddParam(query, "scope", PercentEncode(v2_Scopes));
        AddParam(query, "state", v2_State);
        AddParam(query, "code_challenge", v2_Challenge);
        AddParam(query, "code_challenge_method", v2_ChallengeMethod);
        v2_AuthState = TAuthState::osInProcess;
        AuthStateChanged(v2_AuthState, TAPIVersion::av20);
        BrowserFormShow(SiteHost() + "/i/oauth2/authorize?" + query, AuthorizeHint);
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Authorize_v2", e.what());
    }
}

std::string TWrenpost2::GetAccessToken_v2(const std::string& Url)
{
    std::string result;
    try {
        BrowserFormShow("", "");
        const std::optional<std::string> code = QueryValue(Url, "code");
        if (!code)
            throw std::invalid_argument("The redirected URL carries no authorization code");
        const std::optional<std::string> state = QueryValue(Url, "state");
        if (!state || v2_State.empty() || *state != v2_State)
            throw std::invalid_argument("The redirected URL's state does not match this authorization");

        auto client = NewTokenClient_v2();
        result =
            StreamToText(client
                             ->PostForm(ApiHost() + "/2/oauth2/token",
                                        {"code=" + *code, "grant_type=authorization_code", "client_id=" + v2_ClientID,
                                         "redirect_uri=" + v2_RedirectURL, "code_verifier=" + v2_CodeVerifier})
                             .Body);
        if (Contains(result, "refresh_token") && Contains(result, "access_token") && SetTokens_v2(result)) {
            v2_AuthState = TAuthState::osAuthorized;
            AuthStateChanged(v2_AuthState, TAPIVersion::av20);
            if (FSetJsonEvent_v2)
                FSetJsonEvent_v2(v2_Tokens());
        } else {
            // A response naming either token may carry one: keep it out of the log.
            const bool mayHoldToken = Contains(result, "access_token") || Contains(result, "refresh_token");
            ReportInfo(FHostSettings, "TWrenpost2.DoGetAccessToken_v2", mayHoldToken ? std::string() : result);
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoGetAccessToken_v2", e.what());
    }
    return result;
}

bool TWrenpost2::SetTokens_v2(std::string& Text)
{
    if (Text.empty() || !Contains(Text, "refresh_token"))
        return false;
    const TJson json = TJson::parse(Text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    if (const TJsonValue v = ReadJsonText(json, "access_token"); v.Present)
        v2_BearerToken = v.Text;
    if (const TJsonValue v = ReadJsonText(json, "refresh_token"); v.Present)
        v2_RefreshToken = v.Text;
    if (json.contains("expires_in"))
        v2_RefreshedAt = SystemNow();
    Text = CompactJson(json);
    return true;
}

std::string TWrenpost2::DoRefreshTokens_v2()
{
    try {
        auto client = NewTokenClient_v2();
        std::string result = StreamToText(
            client
                ->PostForm(ApiHost() + "/2/oauth2/token",
                           {"refresh_token=" + v2_RefreshToken, "grant_type=refresh_token", "client_id=" + v2_ClientID})
                .Body);
        if (Contains(result, "refresh_token") && Contains(result, "access_token")) {
            SetTokens_v2(result);
            ReportInfo(FHostSettings, "TWrenpost2.DoRefreshTokens_v2_2", "Refreshed");
            return result;
        }
        ReportPostingInfo(FHostSettings, "TWrenpost2.DoRefreshTokens_v2_2", "Refresh failed");
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoRefreshTokens_v2", e.what());
    }
    return {};
}

} // namespace wrenpost

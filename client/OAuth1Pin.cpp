#include "OAuthText.h"
#include "Reports.h"
#include "wrenhttp/HttpText.h"
#include "wrenpost2/ServiceHosts.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <strings.h>

namespace wrenpost {

namespace {

constexpr const char* AuthorizeHint = "Login and authorize a app";

} // namespace

void TWrenpost2::BrowserFormShow(const std::string& url, const std::string& hint) const
{
    if (FBrowserFormShow)
        FBrowserFormShow(url, hint);
}

// "a=1&b=2" as name=value lines; names without regard to case, values after the first "=".
void TWrenpost2::ReadTokenResponse_v1(const std::string& text)
{
    if (text.empty())
        return;
    std::string token, secret;
    for (const auto& [name, value] : SplitNameValuePairs(text, "&\r\n")) {
        if (strcasecmp(name.c_str(), "oauth_token") == 0)
            token = value;
        else if (strcasecmp(name.c_str(), "oauth_token_secret") == 0)
            secret = value;
    }
    v1_OAuthtoken = token;
    v1_OAuthtokenSecret = secret;
}

void TWrenpost2::Authorize_v1()
{
    try {
        FHTTPProc = THTTPProc::hpAUth_v1;
        const std::string url = ApiHost() + "/oauth/request_token";
        auto client = NewClient();
        client->AddHeader("Authorization", CreateSignature(THTTPMethod::hmPost, url, "oauth_callback=oob"));
        ReadTokenResponse_v1(StreamToText(client->PostForm(url, {}).Body));
        if (!v1_OAuthtoken.empty() && !v1_OAuthtokenSecret.empty()) {
            // The token comes from the network: encode it for its place in the query.
            BrowserFormShow(SiteHost() + "/oauth/authorize?oauth_token=" + PercentEncode(v1_OAuthtoken), AuthorizeHint);
            v1_AuthState = TAuthState::osInProcess;
            AuthStateChanged(v1_AuthState, TAPIVersion::av11);
        } else {
            v1_OAuthtoken.clear();
            v1_OAuthtokenSecret.clear();
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Authorize_v1", e.what());
    }
}

void TWrenpost2::GetAccessToken_v1(const std::string& Verifier)
{
    try {
        const std::string url = ApiHost() + "/oauth/access_token";
        auto client = NewClient();
        client->AddHeader("Authorization", CreateSignature(THTTPMethod::hmPost, url, "oauth_verifier=" + Verifier));
        ReadTokenResponse_v1(StreamToText(client->PostForm(url, {"oauth_verifier=" + Verifier}).Body));
        if (!v1_OAuthtoken.empty() && !v1_OAuthtokenSecret.empty()) {
            v1_AccessToken = v1_OAuthtoken;
            v1_AccessTokenSecret = v1_OAuthtokenSecret;
            BrowserFormShow("", "");
            v1_AuthState = TAuthState::osAuthorized;
            AuthStateChanged(v1_AuthState, TAPIVersion::av11);
            if (FSetJsonEvent_v1)
                FSetJsonEvent_v1(v1_Tokens());
        }
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.GetAccessToken_v1", e.what());
    }
}

} // namespace wrenpost

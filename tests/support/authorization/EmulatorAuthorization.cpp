#include "EmulatorAuthorization.h"

#include "wrenpost2/HttpClient.h"

#include <regex>

namespace testsupport {
namespace {

// The authorize address the client hands to its browser, kept while the hook is installed.
class TBrowserAddress
{
public:
    explicit TBrowserAddress(wrenpost::TWrenpost2& client) : FClient(client)
    {
        FClient.SetBrowserFormShow([this](const std::string& url, const std::string&) {
            if (!url.empty())
                FUrl = url;
        });
    }
    ~TBrowserAddress() { FClient.SetBrowserFormShow(nullptr); }
    TBrowserAddress(const TBrowserAddress&) = delete;
    TBrowserAddress& operator=(const TBrowserAddress&) = delete;

    const std::string& Url() const { return FUrl; }

private:
    wrenpost::TWrenpost2& FClient;
    std::string FUrl;
};

} // namespace

std::string PinOnPage(const std::string& baseUrl, const std::string& authorizeUrl)
{
    const std::string consent = wrenpost::NewHttpClient()->Get(authorizeUrl).Body;
    std::smatch token;
    if (!std::regex_search(consent, token, std::regex(R"re(name="oauth_token" value="([^"]*)")re")))
        return "";
    const std::string page =
        wrenpost::NewHttpClient()->PostForm(baseUrl + "/oauth/authorize", {"oauth_token=" + token[1].str()}).Body;
    std::smatch pin;
    return std::regex_search(page, pin, std::regex(R"(id="pin"[^>]*>([0-9]+)<)")) ? pin[1].str() : "";
}

std::string RedirectedUrl(emulator::TEmulator& server, const std::string& authorizeUrl)
{
    server.ClearRequests();
    wrenpost::NewHttpClient()->Post(authorizeUrl, "");
    std::string landed;
    for (const auto& request : server.Requests())
        if (request.Path == "/home")
            landed = server.BaseUrl() + "/home?" + request.Query;
    return landed;
}

bool AuthorizeV1(wrenpost::TWrenpost2& client, const emulator::TOAuthSettings& app, const std::string& baseUrl)
{
    const TBrowserAddress browser(client);
    client.v1_ConsumerKey = app.ConsumerKey;
    client.v1_ConsumerKeySecret = app.ConsumerSecret;
    client.Authorize_v1();
    client.GetAccessToken_v1(PinOnPage(baseUrl, browser.Url()));
    return client.AuthState_v1() == wrenpost::TAuthState::osAuthorized;
}

bool AuthorizeBoth(wrenpost::TWrenpost2& client, emulator::TEmulator& server, const emulator::TOAuthSettings& app)
{
    const bool v1 = AuthorizeV1(client, app, server.BaseUrl());
    {
        const TBrowserAddress browser(client);
        client.v2_ClientID = app.ClientId;
        client.v2_ClientSecret = app.ClientSecret;
        client.v2_Scopes = "tweet.read tweet.write users.read offline.access";
        client.v2_RedirectURL = app.RedirectUri;
        client.v2_ChallengeMethod = "S256";
        client.Authorize_v2();
        client.GetAccessToken_v2(RedirectedUrl(server, browser.Url()));
    }
    server.ClearRequests();
    return v1 && client.AuthState_v2() == wrenpost::TAuthState::osAuthorized;
}

} // namespace testsupport

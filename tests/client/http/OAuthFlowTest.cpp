// Both authorisation flows through the library against the emulator's OAuth endpoints.
#include "EmulatorFixture.h"
#include "LogCapture.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

using namespace wrenpost;

namespace {

const emulator::TOAuthSettings BundledApp; // the emulator's bundled test application

// Every event the client raises, in order, as text.
struct EventLog
{
    // Appended to by every callback below, so a test can check the order across page, state and
    // token events, not just that each one happened.
    std::vector<std::string> Events;
    std::string LastUrl;

    // The lambdas keep a pointer to this EventLog, so it must stay at the same address for as long
    // as the client can still raise events.
    void Bind(TWrenpost2& client)
    {
        // The number is the enumerator's own value, so reordering TAuthState breaks the expected
        // texts. In the tests "state 1" goes with osInProcess and "state 2" with osAuthorized.
        client.SetAuthStateChanged([this](TAuthState s, TAPIVersion v) {
            Events.push_back("state " + std::to_string(static_cast<int>(s)) + (v == TAPIVersion::av11 ? " v1" : " v2"));
        });
        // An empty address means the browser form is to close. LastUrl is left alone then, so it
        // still holds the authorisation page after a "hide".
        client.SetBrowserFormShow([this](const std::string& url, const std::string& hint) {
            Events.push_back(url.empty() ? "hide" : "show " + hint);
            if (!url.empty())
                LastUrl = url;
        });
        client.SetSetJsonEvent_v1([this](const std::string& json) { Events.push_back("json1 " + json); });
        client.SetSetJsonEvent_v2([this](const std::string& json) { Events.push_back("json2 " + json); });
    }
};

// Looks for each secret as plain text in the lines logged so far, errors and infos alike, so call
// it after the steps that might log.
void ExpectNoSecretIn(const LogCapture& log, const std::vector<std::string>& secrets)
{
    for (const auto* lines : {&log.Errors, &log.Infos})
        for (const std::string& line : *lines)
            for (const std::string& secret : secrets) {
                // find("") succeeds at position 0 of any line, so a token that was never filled in
                // would fail the check without this test.
                if (!secret.empty()) {
                    EXPECT_EQ(line.find(secret), std::string::npos) << "a secret reached the log: " << line;
                }
            }
}

// Each test starts with a fresh copy of the bundled settings, gives the same values to the
// emulator and to a client, then walks the client through Authorize and GetAccessToken. The page
// address caught by EventLog links the two calls.
class OAuthFlowTest : public ServiceEmulatorSuite
{
protected:
    void SetUp() override
    {
        ServiceEmulatorSuite::SetUp();
        Settings = BundledApp;
        Settings.RedirectUri = Url("/home");
        Server->EnableOAuth(Settings);
        Answer("/home", {200, {}, "welcome"});
    }

    // Hands the current Settings to the emulator again. Tests that change a setting after SetUp
    // call this before they authorise.
    void Enable() { Server->EnableOAuth(Settings); }

    void GiveAppCredentials(TWrenpost2& client, const std::string& method = "S256")
    {
        // The values are spliced into the JSON unescaped, so neither may contain a quote or a
        // backslash. Only the application's own pair is given, no access token.
        client.Set_v1_Tokens(R"({"consumer_key":")" + Settings.ConsumerKey + R"(","consumer_key_secret":")" +
                             Settings.ConsumerSecret + R"("})");
        client.v2_ClientID = Settings.ClientId;
        client.v2_ClientSecret = Settings.ClientSecret;
        client.v2_Scopes = "tweet.read tweet.write users.read offline.access";
        client.v2_RedirectURL = Settings.RedirectUri;
        client.v2_ChallengeMethod = method;
    }

    emulator::TOAuthSettings Settings;
    // Shared by all clients of a test, so expected line counts are totals over them. As a fixture
    // member it outlives the clients, which are local to the test bodies.
    LogCapture Log;
};

} // namespace

TEST_F(OAuthFlowTest, PinFlowObtainsAccessTokensWithEventsInOrder)
{
    TWrenpost2 client(Log.Host());
    GiveAppCredentials(client);
    EventLog events;
    events.Bind(client);

    client.Authorize_v1();
    EXPECT_EQ(client.AuthState_v1(), TAuthState::osInProcess);
    // In this flow the page is shown before the state changes; the v2 flow raises the same two
    // events the other way round.
    ASSERT_EQ(events.Events, (std::vector<std::string>{"show Login and authorize a app", "state 1 v1"}));
    EXPECT_EQ(events.LastUrl.rfind(Url("/oauth/authorize?oauth_token="), 0), 0u);
    // Kept now because the exchange overwrites v1_OAuthtoken with the access token, while the
    // exchange request itself must still carry this one.
    const std::string requestToken = client.v1_OAuthtoken;

    const std::string pin = PinOnPage(events.LastUrl);
    ASSERT_FALSE(pin.empty());
    client.GetAccessToken_v1(pin);
    EXPECT_EQ(client.AuthState_v1(), TAuthState::osAuthorized);
    ASSERT_EQ(events.Events.size(), 5u);
    EXPECT_EQ(events.Events[2], "hide");
    EXPECT_EQ(events.Events[3], "state 2 v1");
    EXPECT_EQ(events.Events[4], "json1 " + client.v1_Tokens());
    EXPECT_FALSE(client.v1_AccessToken.empty());
    EXPECT_EQ(client.v1_OAuthtoken, client.v1_AccessToken);
    EXPECT_EQ(client.v1_ConsumerKey, Settings.ConsumerKey);

    const auto exchange = RequestsTo("/oauth/access_token");
    ASSERT_EQ(exchange.size(), 1u);
    // The pin travels twice, in the body here and as an entry of the Authorization header below.
    EXPECT_EQ(exchange[0].Body, "oauth_verifier=" + pin);
    const std::string header = HeaderValues(exchange[0], "Authorization").at(0);
    EXPECT_EQ(std::count(header.begin(), header.end(), ','), 7); // eight entries
    EXPECT_NE(header.find("oauth_verifier=\"" + pin + "\""), std::string::npos);
    EXPECT_NE(header.find("oauth_token=\"" + requestToken + "\""), std::string::npos);
    EXPECT_TRUE(Log.Errors.empty());
    ExpectNoSecretIn(Log, {Settings.ConsumerSecret, client.v1_AccessToken, client.v1_AccessTokenSecret, pin});
}

TEST_F(OAuthFlowTest, WrongConsumerSecretAndWrongPinAreRefusedQuietly)
{
    TWrenpost2 wrongSecret(Log.Host());
    GiveAppCredentials(wrongSecret);
    wrongSecret.v1_ConsumerKeySecret = "not the secret";
    EventLog events;
    events.Bind(wrongSecret);
    wrongSecret.Authorize_v1();
    // A refused first step leaves no trace for the host: no page, no state event, no half-filled
    // token pair.
    EXPECT_TRUE(events.Events.empty());
    EXPECT_TRUE(wrongSecret.v1_OAuthtoken.empty());
    EXPECT_TRUE(wrongSecret.v1_OAuthtokenSecret.empty());
    EXPECT_EQ(wrongSecret.AuthState_v1(), TAuthState::osNoneAuthorized);

    TWrenpost2 client(Log.Host());
    GiveAppCredentials(client);
    client.Authorize_v1();
    ASSERT_EQ(client.AuthState_v1(), TAuthState::osInProcess);
    // Relies on the emulator's page having a different pin. The state stays in process after the
    // refusal, but the request token is dropped.
    client.GetAccessToken_v1("0000000");
    EXPECT_EQ(client.AuthState_v1(), TAuthState::osInProcess);
    EXPECT_TRUE(client.v1_OAuthtoken.empty());
    EXPECT_TRUE(client.v1_AccessToken.empty());
    EXPECT_TRUE(Log.Errors.empty());
    EXPECT_TRUE(Log.Infos.empty());
}

TEST_F(OAuthFlowTest, PkceFlowWithEachChallengeMethod)
{
    for (const char* method : {"S256", "plain"}) {
        SCOPED_TRACE(method);
        TWrenpost2 client(Log.Host());
        GiveAppCredentials(client, method);
        EventLog events;
        events.Bind(client);
        std::vector<std::string> saved;
        client.Authorize_v2();
        EXPECT_EQ(events.Events, (std::vector<std::string>{"state 1 v2", "show Login and authorize a app"}));
        EXPECT_NE(events.LastUrl.find("&scope=tweet.read%20tweet.write%20users.read%20offline.access&"),
                  std::string::npos);
        EXPECT_NE(events.LastUrl.find("&redirect_uri=" + Settings.RedirectUri + "&"), std::string::npos);
        // With "plain" the challenge is the verifier itself. With S256 it is a 32-byte SHA-256
        // digest in unpadded base64url: 256 bits at 6 per character round up to 43 characters.
        if (std::string(method) == "plain")
            EXPECT_EQ(client.v2_Challenge, client.v2_CodeVerifier);
        else
            EXPECT_EQ(client.v2_Challenge.size(), 43u);

        // Takes the whole address the browser was sent back to, not a bare code.
        const std::string result = client.GetAccessToken_v2(RedirectedUrl(events.LastUrl));
        EXPECT_EQ(client.AuthState_v2(), TAuthState::osAuthorized);
        ASSERT_EQ(events.Events.size(), 5u);
        EXPECT_EQ(events.Events[2], "hide");
        EXPECT_EQ(events.Events[3], "state 2 v2");
        // The token event comes last, after the state event, and carries the same text v2_Tokens()
        // returns afterwards.
        EXPECT_EQ(events.Events[4], "json2 " + client.v2_Tokens());
        EXPECT_NE(result.find("\"access_token\":\"" + client.v2_BearerToken + "\""), std::string::npos);
        EXPECT_TRUE(client.v2_RefreshedAt.has_value());

        const auto token = RequestsTo("/2/oauth2/token");
        ASSERT_EQ(token.size(), 1u);
        EXPECT_EQ(token[0].Body.rfind("code=", 0), 0u);
        EXPECT_NE(token[0].Body.find("&grant_type=authorization_code&client_id=" + Settings.ClientId),
                  std::string::npos);
        EXPECT_NE(token[0].Body.find("&code_verifier=" + client.v2_CodeVerifier), std::string::npos);
        ExpectNoSecretIn(
            Log, {Settings.ClientSecret, client.v2_BearerToken, client.v2_RefreshToken, client.v2_CodeVerifier});
    }
    EXPECT_TRUE(Log.Errors.empty());
}

TEST_F(OAuthFlowTest, DeniedOrForeignRedirectsSendNoTokenRequest)
{
    Settings.Deny = true;
    Enable();
    TWrenpost2 denied(Log.Host());
    GiveAppCredentials(denied);
    EventLog events;
    events.Bind(denied);
    denied.Authorize_v2();
    const std::string deniedUrl = RedirectedUrl(events.LastUrl);
    ASSERT_NE(deniedUrl.find("error=access_denied"), std::string::npos);
    EXPECT_EQ(denied.GetAccessToken_v2(deniedUrl), "");

    TWrenpost2 client(Log.Host());
    GiveAppCredentials(client);
    client.Authorize_v2();
    // The state here is not one this client issued, so the code beside it must not be exchanged.
    EXPECT_EQ(client.GetAccessToken_v2(Url("/home?state=someoneelse&code=abc")), "");
    EXPECT_EQ(client.GetAccessToken_v2("not a url at all"), "");

    EXPECT_EQ(denied.AuthState_v2(), TAuthState::osInProcess);
    EXPECT_EQ(client.AuthState_v2(), TAuthState::osInProcess);
    EXPECT_TRUE(RequestsTo("/2/oauth2/token").empty());
    // One line for each refused call: the denied redirect, the foreign state and the text that is
    // no address.
    ASSERT_EQ(Log.Errors.size(), 3u);
    for (const std::string& line : Log.Errors)
        EXPECT_EQ(line.rfind("TWrenpost2.DoGetAccessToken_v2:", 0), 0u) << line;
    ExpectNoSecretIn(Log, {"abc"});
}

TEST_F(OAuthFlowTest, TokenResponseWithoutRefreshTokenStoresNothingAndLogsNoToken)
{
    Settings.GrantNoRefreshToken = true;
    Enable();
    TWrenpost2 client(Log.Host());
    GiveAppCredentials(client);
    EventLog events;
    events.Bind(client);
    client.Authorize_v2();
    const std::string result = client.GetAccessToken_v2(RedirectedUrl(events.LastUrl));
    // The service's answer is still returned to the caller, although none of it is stored.
    EXPECT_NE(result.find("access_token"), std::string::npos);
    EXPECT_TRUE(client.v2_BearerToken.empty());
    EXPECT_EQ(client.AuthState_v2(), TAuthState::osInProcess);
    EXPECT_EQ(events.Events.back(), "hide"); // no state change, nothing to save
    // Nothing follows the colon: the answer holds an access token, so its text must stay out of
    // the log.
    EXPECT_EQ(Log.Infos, std::vector<std::string>{"TWrenpost2.DoGetAccessToken_v2:"});
}

TEST_F(OAuthFlowTest, RefreshRotatesTokensAndAStaleRefreshTokenFails)
{
    TWrenpost2 client(Log.Host());
    GiveAppCredentials(client);
    EventLog events;
    events.Bind(client);
    client.Authorize_v2();
    client.GetAccessToken_v2(RedirectedUrl(events.LastUrl));
    const std::string firstBearer = client.v2_BearerToken;
    const std::string firstRefresh = client.v2_RefreshToken;
    ASSERT_FALSE(firstRefresh.empty());

    EXPECT_FALSE(client.DoRefreshTokens_v2().empty());
    EXPECT_NE(client.v2_BearerToken, firstBearer);
    EXPECT_NE(client.v2_RefreshToken, firstRefresh);
    EXPECT_EQ(client.AuthState_v2(), TAuthState::osAuthorized);

    // Saved for the secret check at the end, since the next line overwrites the field.
    const std::string current = client.v2_RefreshToken;
    client.v2_RefreshToken = firstRefresh; // already used once
    EXPECT_EQ(client.DoRefreshTokens_v2(), "");
    // A failed refresh returns an empty string and leaves the stored refresh token as it was.
    EXPECT_EQ(client.v2_RefreshToken, firstRefresh);
    // The list is exact, so the first token exchange must add no info line. A failed refresh is
    // logged as information too.
    EXPECT_EQ(Log.Infos, (std::vector<std::string>{"TWrenpost2.DoRefreshTokens_v2_2:Refreshed",
                                                   "TWrenpost2.DoRefreshTokens_v2_2:Refresh failed"}));
    ExpectNoSecretIn(Log, {firstRefresh, current, firstBearer, client.v2_BearerToken, Settings.ClientSecret});
}

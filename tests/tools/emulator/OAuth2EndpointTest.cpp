// Authorization code with PKCE, the token endpoint's client authentication, refresh rotation.
#include "OAuthTestServer.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>

using emulatortest::FetchReply;
using emulatortest::FormPairs;
using emulatortest::HeaderValue;
using emulatortest::Rfc5849Encode;

namespace {

// Compared byte for byte with whole reply bodies, so key order and spacing count. A spent code, a
// made-up code, a rotated refresh token and an invented one must all give this same text, which
// tells the caller nothing about which case it hit.
const std::string InvalidToken =
    R"({"error":"invalid_request","error_description":"Value passed for the token was invalid."})";

// RFC 7636 appendix B.
const std::string KnownVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// The unpadded base64url form of the verifier's SHA-256: 32 bytes become 43 characters. The two
// constants belong together, so changing one without the other breaks every S256 exchange here.
const std::string KnownChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// Builds the complete header line, not just its value, because that is the form in which
// TokenRequest adds it to the header list.
std::string BasicAuthorization(const std::string& id, const std::string& secret)
{
    const std::string plain = id + ":" + secret;
    // Base64 turns each started group of three bytes into four characters, and EVP_EncodeBlock
    // also writes a closing NUL, hence the extra one. For 10 bytes of input that is 4 * (12 / 3) +
    // 1 = 17.
    std::string encoded(4 * ((plain.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size()));
    // The returned length leaves out the NUL, so 17 shrinks to 16 in the example above. Without
    // this the header would carry a stray zero byte.
    encoded.resize(static_cast<std::size_t>(written));
    return "Authorization: Basic " + encoded;
}

// The helpers follow the client's path: Authorize gets a code, Exchange turns it into tokens,
// RefreshWith rotates them and BearerStateOf asks the server what an access token is worth. Tokens
// runs the first two in one go. They read Settings and Scope at the time of the call, so a test
// must restart the server or change the scope before calling them.
class OAuth2EndpointTest : public emulatortest::OAuthServerTest
{
protected:
    // Not const, because a test narrows it to leave out offline.access. The token reply is
    // expected to repeat this text exactly, in the same order.
    std::string Scope = "tweet.read tweet.write users.read offline.access";

    // The query as the client builds it: only the scope percent-encoded.
    std::string AuthorizeQuery(const std::string& challenge, const std::string& method,
                               const std::string& state = "k3Hs9aZq0Pw2LmNb") const
    {
        // The redirect URI and the state go in raw, so neither may hold an ampersand here. A
        // redirect URI with its own query is tested with a separately built, encoded address.
        return "response_type=code&client_id=" + Settings.ClientId + "&redirect_uri=" + Settings.RedirectUri +
               "&scope=" + Rfc5849Encode(Scope) + "&state=" + state + "&code_challenge=" + challenge +
               "&code_challenge_method=" + method;
    }

    // The authorize page's button: posts the page's own address back.
    FetchReply Consent(const std::string& query) { return Send("POST", "/i/oauth2/authorize?" + query); }

    // The code out of a successful authorize redirect, or empty. The page first asks for consent
    // and sends nobody anywhere.
    std::string Authorize(const std::string& challenge, const std::string& method)
    {
        // Uses EXPECT rather than ASSERT throughout, since the fatal macros only work in functions
        // returning void. A failed check is recorded and the helper carries on to its return
        // value.
        const FetchReply page = Send("GET", "/i/oauth2/authorize?" + AuthorizeQuery(challenge, method));
        EXPECT_EQ(page.Status, 200);
        EXPECT_EQ(HeaderValue(page.Headers, "Location"), "");
        // The form's action is an HTML attribute, so the ampersands of the query must appear as
        // &amp; in the page source.
        EXPECT_NE(page.Body.find("<form method=\"post\" action=\"/i/oauth2/authorize?response_type=code&amp;"),
                  std::string::npos)
            << page.Body;
        const FetchReply reply = Consent(AuthorizeQuery(challenge, method));
        EXPECT_EQ(reply.Status, 302) << reply.Body;
        const std::string location = HeaderValue(reply.Headers, "Location");
        const std::string prefix = Settings.RedirectUri + "?";
        // rfind with position 0 is a starts-with test. A redirect URI that already has a query
        // gets its code after an ampersand instead of a question mark, so it ends up here too and
        // yields an empty code.
        if (location.rfind(prefix, 0) != 0)
            return {};
        // Indexing gives an empty string when the redirect has no code, for example when it
        // carries error=access_denied.
        return FormPairs(location.substr(prefix.size()))["code"];
    }

    FetchReply TokenRequest(const std::string& body, const std::string& authorization)
    {
        std::vector<std::string> headers = {"Content-Type: application/x-www-form-urlencoded; charset=utf-8"};
        // An empty text means that no Authorization header is sent at all, which differs from
        // sending an empty one. The "missing" case of the authentication test depends on it.
        if (!authorization.empty())
            headers.push_back(authorization);
        return Send("POST", "/2/oauth2/token", headers, body);
    }

    FetchReply Exchange(const std::string& code, const std::string& verifier)
    {
        // The redirect URI is repeated from the authorize step because the server compares the
        // two. It is percent-encoded here, being a form value, although AuthorizeQuery sent it
        // raw; the match is made on the decoded text.
        return TokenRequest("code=" + code + "&grant_type=authorization_code&client_id=" + Settings.ClientId +
                                "&redirect_uri=" + Rfc5849Encode(Settings.RedirectUri) + "&code_verifier=" + verifier,
                            BasicAuthorization(Settings.ClientId, Settings.ClientSecret));
    }

    FetchReply RefreshWith(const std::string& refreshToken)
    {
        return TokenRequest("refresh_token=" + refreshToken +
                                "&grant_type=refresh_token&client_id=" + Settings.ClientId,
                            BasicAuthorization(Settings.ClientId, Settings.ClientSecret));
    }

    // Each call goes through consent again and so returns a new, unrelated pair of tokens.
    nlohmann::ordered_json Tokens()
    {
        const FetchReply reply = Exchange(Authorize(KnownChallenge, "S256"), KnownVerifier);
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        // The false argument turns parse exceptions off, so a body that is not JSON gives a
        // discarded value next to the failed status check instead of an exception.
        return nlohmann::ordered_json::parse(reply.Body, nullptr, false);
    }

    emulator::BearerState BearerStateOf(const std::string& token)
    {
        // Calls the server object directly with a hand-made request, so the token's state is read
        // without going through any HTTP endpoint.
        emulator::TRecordedRequest request;
        request.Headers = {{"Authorization", "Bearer " + token}};
        return Server.CheckBearer(request).State;
    }
};

TEST_F(OAuth2EndpointTest, AuthorizeRedirectsWithCodeAndTheStateAsSent)
{
    const FetchReply reply = Consent(AuthorizeQuery(KnownChallenge, "S256", "AbC123xyz"));
    ASSERT_EQ(reply.Status, 302);
    const std::string location = HeaderValue(reply.Headers, "Location");
    ASSERT_EQ(location.rfind(Settings.RedirectUri + "?code=", 0), 0u) << location;
    // The extra 1 skips the question mark after the redirect URI. Together with the count of two
    // below, this shows that the redirect carries nothing besides code and state.
    const auto pairs = FormPairs(location.substr(Settings.RedirectUri.size() + 1));
    EXPECT_EQ(pairs.size(), 2u);
    EXPECT_GE(pairs.at("code").size(), 32u);
    EXPECT_EQ(pairs.at("state"), "AbC123xyz");

    // A redirect URI with a query of its own, sent percent-encoded: matched after decoding, the code
    // appended to its query; each authorisation gets its own code.
    auto settings = TestSettings();
    settings.RedirectUri = "https://app.example/callback?from=oauth";
    // Must come before the address is built, because the lines below take the client id and
    // redirect URI from Settings, which has to match what the running server has registered.
    Restart(settings);
    const std::string encoded = "/i/oauth2/authorize?response_type=code&client_id=" + Settings.ClientId +
                                "&redirect_uri=" + Rfc5849Encode(Settings.RedirectUri) +
                                "&scope=tweet.read&state=s&code_challenge=c&code_challenge_method=plain";
    // The one-letter challenge is expected to pass: the authorize step is not held to the
    // 43-character minimum that RFC 7636 sets for a challenge.
    const FetchReply again = Send("POST", encoded);
    ASSERT_EQ(again.Status, 302);
    const std::string againLocation = HeaderValue(again.Headers, "Location");
    // The registered URI already contains a question mark, so the code must be joined with an
    // ampersand: callback?from=oauth&code=...
    ASSERT_EQ(againLocation.rfind(Settings.RedirectUri + "&code=", 0), 0u) << againLocation;
    EXPECT_NE(FormPairs(againLocation.substr(Settings.RedirectUri.size() + 1))["code"], pairs.at("code"));
}

TEST_F(OAuth2EndpointTest, BadAuthorizeRequestsGetAnErrorPageAndNoRedirect)
{
    const std::string good = AuthorizeQuery(KnownChallenge, "S256");
    // Changes one part of a valid query, so that each case has a single reason to fail. If the
    // searched text is missing, find returns npos and replace throws, so a case cannot silently
    // send the unchanged query.
    auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string query = good;
        return query.replace(query.find(from), from.size(), to);
    };
    // The ampersand in "/callback&" ties the replacement to the end of the redirect URI. The
    // trailing-slash case shows that URIs are compared exactly, without normalising, and the empty
    // method is refused rather than taken as plain.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"unknown client id", replaced("client_id=" + Settings.ClientId, "client_id=other")},
        {"redirect URI not registered", replaced("/callback&", "/callback2&")},
        {"redirect URI with a trailing slash", replaced("/callback&", "/callback/&")},
        {"response type token", replaced("response_type=code", "response_type=token")},
        {"no challenge", replaced("code_challenge=" + KnownChallenge, "code_challenge=")},
        {"empty challenge method", replaced("code_challenge_method=S256", "code_challenge_method=")},
        {"unknown challenge method", replaced("code_challenge_method=S256", "code_challenge_method=S512")},
        {"nothing at all", ""},
    };
    for (const auto& [name, query] : cases) {
        SCOPED_TRACE(name);
        // Both steps must refuse: the page must not offer consent for a bad request, and a direct
        // post must not get past the checks by skipping the page. An unregistered redirect URI
        // cannot be told about the error, so the answer is a page.
        for (const FetchReply& reply : {Send("GET", "/i/oauth2/authorize?" + query), Consent(query)}) {
            EXPECT_EQ(reply.Status, 400);
            EXPECT_EQ(HeaderValue(reply.Headers, "Location"), "");
            EXPECT_EQ(HeaderValue(reply.Headers, "Content-Type"), "text/html; charset=utf-8");
        }
    }
}

TEST_F(OAuth2EndpointTest, DenyingUserIsRedirectedWithAccessDenied)
{
    auto settings = TestSettings();
    settings.Deny = true;
    Restart(settings);
    const FetchReply reply = Consent(AuthorizeQuery(KnownChallenge, "S256", "st4te"));
    ASSERT_EQ(reply.Status, 302);
    // Comparing the whole address also proves that no code is handed out alongside the error, and
    // that the state still comes back.
    EXPECT_EQ(HeaderValue(reply.Headers, "Location"), Settings.RedirectUri + "?error=access_denied&state=st4te");
}

TEST_F(OAuth2EndpointTest, CodeExchangeChecksTheVerifierForEitherMethod)
{
    struct Case
    {
        std::string Name, Challenge, Method, Verifier;
        // Also decides which checks follow: anything but 200 is expected to be an error object
        // without an access token.
        int Status;
    };
    // 65 characters, and 64 after substr(1) below. Both lie within the 43 to 128 that RFC 7636
    // allows, so the shortened one is refused for not matching and not for its length.
    const std::string plain = "plainVerifier0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP";
    // Sending the challenge as the verifier would succeed if the server compared the two texts
    // directly under S256, so that case proves the verifier is hashed first.
    const std::vector<Case> cases = {
        {"S256, RFC 7636 pair", KnownChallenge, "S256", KnownVerifier, 200},
        {"plain, same text", plain, "plain", plain, 200},
        {"S256, wrong verifier", KnownChallenge, "S256", KnownVerifier + "x", 400},
        {"S256, challenge sent as verifier", KnownChallenge, "S256", KnownChallenge, 400},
        {"plain, wrong verifier", plain, "plain", plain.substr(1), 400},
        {"plain, no verifier", plain, "plain", "", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new code for every case, because a successful exchange uses its code up.
        const std::string code = Authorize(c.Challenge, c.Method);
        ASSERT_FALSE(code.empty());
        const FetchReply reply = Exchange(code, c.Verifier);
        EXPECT_EQ(reply.Status, c.Status) << reply.Body;
        const auto json = nlohmann::ordered_json::parse(reply.Body, nullptr, false);
        ASSERT_TRUE(json.is_object()) << reply.Body;
        if (c.Status != 200) {
            EXPECT_EQ(json.value("error", ""), "invalid_request");
            EXPECT_FALSE(json.contains("access_token"));
            continue;
        }
        std::vector<std::string> names;
        for (const auto& item : json.items())
            names.push_back(item.key());
        // The names are compared as a list, so their order matters as well. The ordered_json type
        // keeps the order of the reply; the plain json type would sort the keys.
        EXPECT_EQ(names,
                  (std::vector<std::string>{"token_type", "expires_in", "access_token", "scope", "refresh_token"}));
        EXPECT_EQ(json["token_type"], "bearer");
        EXPECT_EQ(json["expires_in"], 7200);
        EXPECT_EQ(json["scope"], Scope);
        EXPECT_NE(json["access_token"], json["refresh_token"]);
        // Closes the loop: the token from the reply must be one the server itself accepts, not
        // merely a well-formed text.
        EXPECT_EQ(BearerStateOf(json["access_token"]), emulator::BearerState::Valid);
    }
}

TEST_F(OAuth2EndpointTest, CodeWorksOnceAndOnlyWithItsRedirectUri)
{
    const std::string code = Authorize(KnownChallenge, "S256");
    ASSERT_EQ(Exchange(code, KnownVerifier).Status, 200);
    const FetchReply reused = Exchange(code, KnownVerifier);
    EXPECT_EQ(reused.Status, 400);
    EXPECT_EQ(reused.Body, InvalidToken);
    EXPECT_EQ(Exchange("made-up-code", KnownVerifier).Body, InvalidToken);

    // The first code is spent by now. A fresh one is needed so that the redirect URI is the only
    // thing wrong with the next request.
    const std::string other = Authorize(KnownChallenge, "S256");
    // The encoded URI decodes to the callback address with a slash added. It has to be refused
    // even though the code, verifier and client authentication are all right.
    const FetchReply wrongRedirect =
        TokenRequest("code=" + other + "&grant_type=authorization_code&client_id=" + Settings.ClientId +
                         "&redirect_uri=https%3A%2F%2Fapp.example%2Fcallback%2F&code_verifier=" + KnownVerifier,
                     BasicAuthorization(Settings.ClientId, Settings.ClientSecret));
    EXPECT_EQ(wrongRedirect.Status, 400);
    EXPECT_EQ(wrongRedirect.Body.find("access_token"), std::string::npos);
}

TEST_F(OAuth2EndpointTest, TokenEndpointNeedsTheClientsBasicAuthentication)
{
    const std::string code = Authorize(KnownChallenge, "S256");
    // One body with one unspent code serves all the attempts below. The fully valid request has to
    // stay last, since it spends the code and would make later ones fail for another reason.
    const std::string body = "code=" + code + "&grant_type=authorization_code&client_id=" + Settings.ClientId +
                             "&redirect_uri=" + Rfc5849Encode(Settings.RedirectUri) + "&code_verifier=" + KnownVerifier;
    // The cases cover an absent header, a readable pair with either half wrong, and headers from
    // which no id and secret can be read. All must look alike to the client.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing", ""},
        {"wrong secret", BasicAuthorization(Settings.ClientId, "guess")},
        {"wrong id", BasicAuthorization("other", Settings.ClientSecret)},
        {"no colon", "Authorization: Basic Y2xpZW50LWlkLTE="},
        {"not Base64", "Authorization: Basic !!!!"},
        {"bearer instead", "Authorization: Bearer abc"},
    };
    for (const auto& [name, authorization] : cases) {
        SCOPED_TRACE(name);
        const FetchReply reply = TokenRequest(body, authorization);
        EXPECT_EQ(reply.Status, 401);
        const auto json = nlohmann::ordered_json::parse(reply.Body, nullptr, false);
        ASSERT_TRUE(json.is_object()) << reply.Body;
        EXPECT_EQ(json.value("error", ""), "unauthorized_client");
    }
    // The body must name the same client.
    std::string otherClient = body;
    // The 10 is the length of "client_id=", so the name and its value are replaced together.
    otherClient.replace(otherClient.find("client_id=" + Settings.ClientId), 10 + Settings.ClientId.size(),
                        "client_id=other");
    // Expects 400 and not 401: the header authenticates the client correctly, and only the body
    // disagrees with it.
    EXPECT_EQ(TokenRequest(otherClient, BasicAuthorization(Settings.ClientId, Settings.ClientSecret)).Status, 400);

    // None of those attempts spent the code.
    EXPECT_EQ(TokenRequest(body, BasicAuthorization(Settings.ClientId, Settings.ClientSecret)).Status, 200);
}

TEST_F(OAuth2EndpointTest, RefreshRotatesAndTheOldRefreshTokenIsRefused)
{
    const auto first = Tokens();
    const std::string firstRefresh = first["refresh_token"];

    const FetchReply refreshed = RefreshWith(firstRefresh);
    ASSERT_EQ(refreshed.Status, 200) << refreshed.Body;
    const auto second = nlohmann::ordered_json::parse(refreshed.Body);
    EXPECT_EQ(second["expires_in"], 7200);
    EXPECT_NE(second["access_token"], first["access_token"]);
    EXPECT_NE(second["refresh_token"], first["refresh_token"]);
    EXPECT_EQ(BearerStateOf(second["access_token"]), emulator::BearerState::Valid);

    // Has to follow the successful refresh, which is what makes the first token old.
    const FetchReply old = RefreshWith(firstRefresh);
    EXPECT_EQ(old.Status, 400);
    EXPECT_EQ(old.Body, InvalidToken);
    EXPECT_EQ(RefreshWith("never-issued").Body, InvalidToken);
    // The refused replay of the old token must leave its successor usable. This call rotates that
    // one in turn, so any further use of the second token would have to come before it.
    EXPECT_EQ(RefreshWith(second["refresh_token"]).Status, 200);

    // The client authentication is valid, so the refusal can only come from the grant type.
    const FetchReply unknownGrant = TokenRequest("grant_type=password&client_id=" + Settings.ClientId,
                                                 BasicAuthorization(Settings.ClientId, Settings.ClientSecret));
    EXPECT_EQ(unknownGrant.Status, 400);
}

TEST_F(OAuth2EndpointTest, NoRefreshTokenWithTheSwitchOrWithoutOfflineAccess)
{
    // Scope still contains offline.access here, so the switch alone accounts for the missing
    // refresh token.
    auto noRefresh = TestSettings();
    noRefresh.GrantNoRefreshToken = true;
    Restart(noRefresh);
    auto json = Tokens();
    EXPECT_TRUE(json.contains("access_token"));
    EXPECT_FALSE(json.contains("refresh_token"));

    // Starting again with fresh settings clears the switch, which leaves the narrower scope as the
    // only reason for the second result.
    Restart(TestSettings());
    Scope = "tweet.read users.read";
    json = Tokens();
    EXPECT_TRUE(json.contains("access_token"));
    EXPECT_FALSE(json.contains("refresh_token"));
}

TEST_F(OAuth2EndpointTest, BearerTokensExpireAfterTheirLifetime)
{
    auto now = std::chrono::system_clock::now();
    auto settings = TestSettings();
    // Captured by reference, so adding to the local variable moves the server's clock and two
    // hours pass without waiting.
    settings.Clock = [&now] { return now; };
    Restart(settings);
    const std::string bearer = Tokens()["access_token"];

    EXPECT_EQ(BearerStateOf(bearer), emulator::BearerState::Valid);
    // Checks both sides of the limit: after 7199 seconds the token is valid, and one second later,
    // at exactly 7200, it has expired. The lifetime is therefore exclusive at its end.
    now += std::chrono::seconds(7199);
    EXPECT_EQ(BearerStateOf(bearer), emulator::BearerState::Valid);
    now += std::chrono::seconds(1);
    EXPECT_EQ(BearerStateOf(bearer), emulator::BearerState::Expired);
    // A token the server never issued and a request without an Authorization header are told apart
    // from an expired token, each with its own state.
    EXPECT_EQ(BearerStateOf("never-issued"), emulator::BearerState::Unknown);
    EXPECT_EQ(Server.CheckBearer(emulator::TRecordedRequest{}).State, emulator::BearerState::Missing);

    emulator::TRecordedRequest request;
    request.Headers = {{"Authorization", "Bearer " + bearer}};
    // The clock still stands at 7200 seconds, so this shows that the scope is reported even for an
    // expired token.
    EXPECT_EQ(Server.CheckBearer(request).Scope, Scope);
}

} // namespace

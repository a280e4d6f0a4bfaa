// The PIN flow against the emulator: signatures checked, PIN page, exchange, tokens for later endpoints.
#include "OAuthTestServer.h"

#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using emulatortest::FetchReply;
using emulatortest::FormPairs;
using emulatortest::OAuth1Header;
using emulatortest::OAuth1Signing;

namespace {

// Compared with the whole body, so any change to its wording, spacing or field order in the server
// fails the tests.
const std::string CouldNotAuthenticate = R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})";

// Holds request tokens and access tokens alike; which of the two it is depends on the helper that
// returned it.
struct TokenPair
{
    std::string Token, Secret;
};

// The helpers follow the flow in order: RequestToken, PinOf, ExchangePin, with AccessTokens
// running all three. Results travel through return values and not through the fixture, so a test
// can stop between steps, replace one with a faulty request, or run several flows at once.
class OAuth1EndpointTest : public emulatortest::OAuthServerTest
{
protected:
    // The path decides where the request goes, the signing object what was signed. The two may
    // differ on purpose. A form body is not added to the signature here; the caller has to list
    // its fields in SignedOnly.
    FetchReply PostSigned(const OAuth1Signing& signing, const std::string& path, const std::string& body = {})
    {
        return Send("POST", path, {"Authorization: " + OAuth1Header(signing)}, body);
    }

    TokenPair RequestToken()
    {
        OAuth1Signing signing = Signing("/oauth/request_token");
        // "oob" asks for a PIN in place of a redirect. It is part of the signature: altering it
        // afterwards gives 401.
        signing.HeaderExtras = {{"oauth_callback", "oob"}};
        const FetchReply reply = PostSigned(signing, "/oauth/request_token");
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        // Not const, since operator[] adds an empty entry for a missing key. A bad reply thus
        // gives empty tokens, which the test then notices, and no exception.
        auto pairs = FormPairs(reply.Body);
        return {pairs["oauth_token"], pairs["oauth_token_secret"]};
    }

    // The authorize page's button: posts the request token back.
    FetchReply Consent(const std::string& requestToken)
    {
        return Send("POST", "/oauth/authorize", {"Content-Type: application/x-www-form-urlencoded"},
                    "oauth_token=" + requestToken);
    }

    // Opens the authorize page, which asks for consent and shows no PIN yet, and presses its button.
    std::string PinOf(const std::string& requestToken)
    {
        // The page is fetched before the button is pressed, and its form is checked to lead where
        // Consent posts: same path, same field, same token.
        const FetchReply consent = Send("GET", "/oauth/authorize?oauth_token=" + requestToken);
        EXPECT_EQ(consent.Status, 200);
        EXPECT_EQ(consent.Body.find("id=\"pin\""), std::string::npos);
        EXPECT_NE(consent.Body.find("<form method=\"post\" action=\"/oauth/authorize\">"), std::string::npos);
        EXPECT_NE(consent.Body.find("name=\"oauth_token\" value=\"" + requestToken + "\""), std::string::npos);
        const FetchReply page = Consent(requestToken);
        EXPECT_EQ(page.Status, 200);
        const std::string open = "<code id=\"pin\">";
        const std::size_t start = page.Body.find(open);
        if (start == std::string::npos)
            return {};
        // The text between the tags. If the opening tag, 15 characters long, starts at 100 and the
        // closing one at 122, the PIN begins at 115 and is 122 - 100 - 15 = 7 characters long.
        return page.Body.substr(start + open.size(), page.Body.find("</code>", start) - start - open.size());
    }

    // What the client sends: oauth_verifier in the header and, once more, as the form body.
    FetchReply ExchangePin(const TokenPair& request, const std::string& pin)
    {
        // Signed with the request token and its secret, as the exchange demands. The PIN enters
        // the signature once, through the header, although it is sent twice.
        OAuth1Signing signing = Signing("/oauth/access_token");
        signing.Token = request.Token;
        signing.TokenSecret = request.Secret;
        signing.HeaderExtras = {{"oauth_verifier", pin}};
        return Send("POST", "/oauth/access_token",
                    {"Authorization: " + OAuth1Header(signing),
                     "Content-Type: application/x-www-form-urlencoded; charset=utf-8"},
                    "oauth_verifier=" + pin);
    }

    // Each call starts with a request token of its own and keeps everything in locals, which lets
    // the parallel test call it from several threads.
    TokenPair AccessTokens()
    {
        const TokenPair request = RequestToken();
        const FetchReply reply = ExchangePin(request, PinOf(request.Token));
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        auto pairs = FormPairs(reply.Body);
        return {pairs["oauth_token"], pairs["oauth_token_secret"]};
    }
};

TEST_F(OAuth1EndpointTest, CorrectlySignedRequestGetsAFreshRequestToken)
{
    OAuth1Signing signing = Signing("/oauth/request_token");
    signing.HeaderExtras = {{"oauth_callback", "oob"}};
    const FetchReply first = PostSigned(signing, "/oauth/request_token");
    ASSERT_EQ(first.Status, 200) << first.Body;
    const auto pairs = FormPairs(first.Body);
    // Exactly three fields: token, secret and the confirmation.
    ASSERT_EQ(pairs.size(), 3u) << first.Body;
    // rfind with position 0 can match at the very beginning only, so this tests for a prefix.
    EXPECT_EQ(first.Body.rfind("oauth_token=", 0), 0u);
    EXPECT_FALSE(pairs.at("oauth_token").empty());
    EXPECT_FALSE(pairs.at("oauth_token_secret").empty());
    EXPECT_EQ(pairs.at("oauth_callback_confirmed"), "true");

    // A second request must get a different token and a different secret, not just one of them
    // new.
    const TokenPair second = RequestToken();
    EXPECT_NE(second.Token, pairs.at("oauth_token"));
    EXPECT_NE(second.Secret, pairs.at("oauth_token_secret"));
}

TEST_F(OAuth1EndpointTest, FaultyRequestTokenRequestsAreRefusedWithoutAToken)
{
    // Spoil changes what is signed, so the header is consistent in itself but wrong for this
    // server or request. Tamper changes the finished header, so the signature no longer fits its
    // content.
    struct Case
    {
        std::string Name;
        std::function<void(OAuth1Signing&)> Spoil;
        std::function<std::string(std::string)> Tamper; // applied to the finished header
        int Status;
    };
    // For cases that are already wrong before signing.
    auto none = [](std::string header) { return header; };
    const std::vector<Case> cases = {
        {"wrong consumer secret", [](OAuth1Signing& s) { s.ConsumerSecret += "x"; }, none, 401},
        {"unknown consumer key", [](OAuth1Signing& s) { s.ConsumerKey = "someone else"; }, none, 401},
        {"signed for another path", [](OAuth1Signing& s) { s.Url += "x"; }, none, 401},
        {"signed as GET", [](OAuth1Signing& s) { s.Method = "GET"; }, none, 401},
        {"unknown token", [](OAuth1Signing& s) { s.Token = "nosuchtoken"; }, none, 401},
        {"timestamp not a number", [](OAuth1Signing& s) { s.Timestamp = "12ab"; }, none, 401},
        {"tampered signature", [](OAuth1Signing&) {},
         [](std::string header) {
             // 17 is the length of the searched text, so the position is the first character of
             // the signature itself. The equals sign and quote keep the search from stopping at
             // oauth_signature_method.
             const std::size_t at = header.find("oauth_signature=\"") + 17;
             // Whatever stood there, the result is a different character: an A becomes B, anything
             // else becomes A.
             header[at] = header[at] == 'A' ? 'B' : 'A';
             return header;
         },
         401},
        {"callback changed after signing", [](OAuth1Signing&) {},
         [](std::string header) { return header.replace(header.find("\"oob\""), 5, "\"oob2\""); }, 401},
        {"not an OAuth header", [](OAuth1Signing&) {}, [](std::string) { return std::string("Basic abc"); }, 401},
        {"callback other than oob",
         [](OAuth1Signing& s) {
             // Rightly signed, so the refusal concerns the callback itself: 403, not 401.
             s.HeaderExtras = {{"oauth_callback", "https://app.example/cb"}};
         },
         none, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        OAuth1Signing signing = Signing("/oauth/request_token");
        // Set before Spoil runs, so that a case can replace the callback with its own.
        signing.HeaderExtras = {{"oauth_callback", "oob"}};
        c.Spoil(signing);
        const FetchReply reply =
            Send("POST", "/oauth/request_token", {"Authorization: " + c.Tamper(OAuth1Header(signing))});
        EXPECT_EQ(reply.Status, c.Status);
        // Neither a token nor its secret may slip out with a refusal; both field names contain
        // this text.
        EXPECT_EQ(reply.Body.find("oauth_token"), std::string::npos) << reply.Body;
        if (c.Status == 401) {
            EXPECT_EQ(reply.Body, CouldNotAuthenticate);
        }
    }
    EXPECT_EQ(Send("POST", "/oauth/request_token").Status, 401); // no header at all
}

TEST_F(OAuth1EndpointTest, RepeatedNonceIsRefused)
{
    OAuth1Signing signing = Signing("/oauth/request_token");
    signing.HeaderExtras = {{"oauth_callback", "oob"}};
    // Fixed by hand so that both requests carry the same one.
    signing.Nonce = "onlyonce";
    EXPECT_EQ(PostSigned(signing, "/oauth/request_token").Status, 200);
    signing.Timestamp = "1700000001"; // a new signature, the same nonce
    const FetchReply again = PostSigned(signing, "/oauth/request_token");
    EXPECT_EQ(again.Status, 401);
    EXPECT_EQ(again.Body, CouldNotAuthenticate);
}

TEST_F(OAuth1EndpointTest, SignatureOverTheHostNameTheClientUsedIsAccepted)
{
    OAuth1Signing signing = Signing("/oauth/request_token");
    signing.HeaderExtras = {{"oauth_callback", "oob"}};
    const std::string port = Server.BaseUrl().substr(Server.BaseUrl().rfind(':'));
    signing.Url = "https://localhost" + port + "/oauth/request_token";
    emulatortest::FetchRequest request;
    request.Method = "POST";
    // Sent to exactly the URL that was signed, so the server has to check against the name the
    // client used and not against its own base URL.
    request.Url = signing.Url;
    request.Headers = {"Authorization: " + OAuth1Header(signing)};
    EXPECT_EQ(emulatortest::Fetch(request, Server.CaFile()).Status, 200);

    signing.Nonce.clear(); // signed for localhost but sent to 127.0.0.1
    EXPECT_EQ(PostSigned(signing, "/oauth/request_token").Status, 401);
}

TEST_F(OAuth1EndpointTest, PinPageThenWrongPinThenRightPinGivesAccessTokens)
{
    const TokenPair request = RequestToken();
    const std::string pin = PinOf(request.Token);
    // ASSERT, since without a proper PIN the rest of the flow says nothing.
    ASSERT_EQ(pin.size(), 7u);
    EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);

    // Well-formed and certain to differ, even if the real PIN happens to be seven zeros.
    const std::string wrongPin = pin == "0000000" ? "1111111" : "0000000";
    const FetchReply wrong = ExchangePin(request, wrongPin);
    EXPECT_EQ(wrong.Status, 401);
    EXPECT_EQ(wrong.Body.find("oauth_token="), std::string::npos) << wrong.Body;

    // The user may type the PIN again: the request token survives a wrong one.
    const FetchReply right = ExchangePin(request, pin);
    ASSERT_EQ(right.Status, 200) << right.Body;
    EXPECT_EQ(right.Body.rfind("oauth_token=", 0), 0u);
    const auto pairs = FormPairs(right.Body);
    // The two tokens, the user id and the screen name, and nothing else.
    EXPECT_EQ(pairs.size(), 4u);
    // An access token begins with the user's id and a hyphen.
    EXPECT_EQ(pairs.at("oauth_token").rfind("42-", 0), 0u);
    EXPECT_FALSE(pairs.at("oauth_token_secret").empty());
    EXPECT_EQ(pairs.at("user_id"), "42");
    EXPECT_EQ(pairs.at("screen_name"), "tester");

    // Once exchanged, the request token is gone: neither the exchange nor its page work again.
    EXPECT_EQ(ExchangePin(request, pin).Status, 401);
    EXPECT_EQ(Send("GET", "/oauth/authorize?oauth_token=" + request.Token).Status, 400);
}

TEST_F(OAuth1EndpointTest, ExchangeNeedsTheRequestTokensSecretAndAPin)
{
    const TokenPair request = RequestToken();
    const std::string pin = PinOf(request.Token);

    // The PIN is right but the signature is made with the wrong secret. The request token outlives
    // this refusal and the next one, since the last exchange below still succeeds with it.
    EXPECT_EQ(ExchangePin({request.Token, "wrong secret"}, pin).Status, 401);

    // Properly signed, but with no PIN in the header or in a body.
    OAuth1Signing noPin = Signing("/oauth/access_token");
    noPin.Token = request.Token;
    noPin.TokenSecret = request.Secret;
    EXPECT_EQ(PostSigned(noPin, "/oauth/access_token").Status, 401);

    // The PIN only in the body still counts, and still takes part in the signature.
    OAuth1Signing bodyPin = noPin;
    // Puts the PIN into the signature without writing it into the header, so the body is the only
    // place where the server can find it.
    bodyPin.SignedOnly = {{"oauth_verifier", pin}};
    const FetchReply reply =
        Send("POST", "/oauth/access_token",
             {"Authorization: " + OAuth1Header(bodyPin), "Content-Type: application/x-www-form-urlencoded"},
             "oauth_verifier=" + pin);
    EXPECT_EQ(reply.Status, 200) << reply.Body;
}

TEST_F(OAuth1EndpointTest, AuthorizePageEscapesWhatItShowsAndRefusesUnknownTokens)
{
    auto settings = TestSettings();
    // Contains the characters that mean something in HTML, so the page must show them as entities.
    settings.FixedPin = "<b>&\"1\"</b>";
    // Settings take effect with the restart, so the request token is fetched after it.
    Restart(settings);
    const TokenPair request = RequestToken();
    // Consent is called directly: the check needs the raw page, where PinOf would return only the
    // text between the tags.
    const FetchReply page = Consent(request.Token);
    EXPECT_EQ(page.Status, 200);
    EXPECT_NE(page.Body.find("<code id=\"pin\">&lt;b&gt;&amp;&quot;1&quot;&lt;/b&gt;</code>"), std::string::npos)
        << page.Body;
    EXPECT_EQ(emulatortest::HeaderValue(page.Headers, "Content-Type"), "text/html; charset=utf-8");

    // An unknown token, an empty one, none at all, and one that decodes to a script tag. Each goes
    // through GET and POST, eight requests in all.
    for (const std::string query : {"oauth_token=unknown", "oauth_token=", "", "oauth_token=%3Cscript%3E"}) {
        SCOPED_TRACE(query);
        for (const FetchReply& unknown :
             {Send("GET", "/oauth/authorize?" + query),
              Send("POST", "/oauth/authorize", {"Content-Type: application/x-www-form-urlencoded"}, query)}) {
            EXPECT_EQ(unknown.Status, 400);
            EXPECT_EQ(unknown.Body.find("id=\"pin\""), std::string::npos);
            // Matters for the last query: the decoded tag must not come back in the page as
            // markup.
            EXPECT_EQ(unknown.Body.find("<script>"), std::string::npos);
        }
    }
}

TEST_F(OAuth1EndpointTest, DeniedUserSeesNoPinAndNoPinIsAccepted)
{
    auto settings = TestSettings();
    settings.Deny = true;
    // The test has to know the PIN, because a denied page does not show one. The exchange below
    // then fails although the PIN is the configured one.
    settings.FixedPin = "1234567";
    Restart(settings);
    const TokenPair request = RequestToken();
    const FetchReply page = Consent(request.Token);
    EXPECT_EQ(page.Status, 200);
    EXPECT_EQ(page.Body.find("id=\"pin\""), std::string::npos);
    EXPECT_EQ(ExchangePin(request, "1234567").Status, 401);
}

TEST_F(OAuth1EndpointTest, IssuedAccessTokensSignLaterRequests)
{
    const TokenPair access = AccessTokens();
    ASSERT_FALSE(access.Token.empty());

    // Filled by the handler while requests are served and read only after the last Send has
    // returned. The mutex guards the additions.
    std::vector<emulator::TOAuth1Check> checks;
    std::mutex checksMutex;
    Server.SetHandler("/1.1/media/upload.json", [&](const emulator::TRecordedRequest& request) {
        std::lock_guard lock(checksMutex);
        // Repeated nonces are allowed so that the second, identical request can pass. The third
        // then fails for its changed query and not for its nonce.
        checks.push_back(Server.VerifyOAuth1(request, emulator::TNonceRule::AllowRepeated));
        return emulator::TCannedResponse{};
    });

    // The status query: GET with command and media_id signed and sent in the query.
    OAuth1Signing status = Signing("/1.1/media/upload.json");
    status.Method = "GET";
    status.Token = access.Token;
    status.TokenSecret = access.Secret;
    // Signed as parameters but not written into the header; the server has to take them from the
    // query it receives.
    status.SignedOnly = {{"command", "STATUS"}, {"media_id", "710511363345354753"}};
    status.Nonce = "reused";
    // Built once and sent three times, so timestamp, nonce and signature are the same in all three
    // requests.
    const std::string statusHeader = "Authorization: " + OAuth1Header(status);
    Send("GET", "/1.1/media/upload.json?command=STATUS&media_id=710511363345354753", {statusHeader});
    Send("GET", "/1.1/media/upload.json?command=STATUS&media_id=710511363345354753", {statusHeader}); // same header
    Send("GET", "/1.1/media/upload.json?command=STATUS&media_id=1", {statusHeader});                  // query changed

    OAuth1Signing wrongSecret = status;
    wrongSecret.Method = "POST";
    // The POST carries no query, so nothing from one may be signed. That leaves the token secret
    // as its only fault.
    wrongSecret.SignedOnly.clear();
    wrongSecret.TokenSecret = "not the secret";
    Send("POST", "/1.1/media/upload.json", {"Authorization: " + OAuth1Header(wrongSecret)});

    // Three GETs and one POST, in the order sent; the indices below depend on it.
    ASSERT_EQ(checks.size(), 4u);
    EXPECT_TRUE(checks[0].Valid) << checks[0].Failure;
    EXPECT_EQ(checks[0].Token, emulator::TOAuth1Token::Access);
    EXPECT_TRUE(checks[1].Valid) << checks[1].Failure;
    EXPECT_FALSE(checks[2].Valid);
    EXPECT_FALSE(checks[3].Valid);
    // A failure text may end up in a log, so it must not contain the access token.
    for (const auto& check : checks)
        EXPECT_EQ(check.Failure.find(access.Token), std::string::npos);

    // With the default rule the same header is refused the second time.
    emulator::TRecordedRequest replay = Server.Requests().back();
    replay.Headers = {{"Host", Server.BaseUrl().substr(8)}, {"Authorization", OAuth1Header(status)}};
    replay.Method = "GET";
    replay.Query = "command=STATUS&media_id=710511363345354753";
    EXPECT_TRUE(Server.VerifyOAuth1(replay).Valid);
    EXPECT_FALSE(Server.VerifyOAuth1(replay).Valid);
}

TEST_F(OAuth1EndpointTest, NewFlowMaySignWithTheEarlierAccessToken)
{
    // A client that already holds an access token signs the next request-token step with it.
    const TokenPair access = AccessTokens();
    OAuth1Signing signing = Signing("/oauth/request_token");
    signing.HeaderExtras = {{"oauth_callback", "oob"}};
    signing.Token = access.Token;
    signing.TokenSecret = access.Secret;
    // The step works with a token as well as without one, provided the token's secret takes part
    // in the signature.
    EXPECT_EQ(PostSigned(signing, "/oauth/request_token").Status, 200);
    signing.Nonce.clear();
    // The same token with a wrong secret: a token that is sent along must be signed for, even
    // where none is required.
    signing.TokenSecret = "other";
    EXPECT_EQ(PostSigned(signing, "/oauth/request_token").Status, 401);

    // An access token is no request token: it cannot be exchanged again.
    EXPECT_EQ(ExchangePin({access.Token, access.Secret}, "0000000").Status, 401);
}

TEST_F(OAuth1EndpointTest, ParallelFlowsEachGetTheirOwnTokens)
{
    constexpr int Flows = 6;
    // launch::async forces a thread for each flow. The default policy could put the work off until
    // get(), and the flows would run one after the other.
    std::vector<std::future<TokenPair>> flows;
    for (int i = 0; i < Flows; ++i)
        flows.push_back(std::async(std::launch::async, [this] { return AccessTokens(); }));
    std::set<std::string> tokens;
    for (auto& flow : flows) {
        // Waits for the flow to end and passes on any exception it threw.
        const TokenPair access = flow.get();
        EXPECT_FALSE(access.Secret.empty());
        tokens.insert(access.Token);
    }
    // A set drops duplicates, so six entries mean that no two flows got the same token.
    EXPECT_EQ(tokens.size(), static_cast<std::size_t>(Flows));
}

TEST_F(OAuth1EndpointTest, VerifyingWithoutOAuthEnabledRefuses)
{
    // Neither started nor given OAuth settings. Both checks can still be called on it, and they
    // answer with a refusal for an empty request.
    emulator::TEmulator bare;
    EXPECT_FALSE(bare.VerifyOAuth1(emulator::TRecordedRequest{}).Valid);
    EXPECT_EQ(bare.CheckBearer(emulator::TRecordedRequest{}).State, emulator::BearerState::Unknown);
}

} // namespace

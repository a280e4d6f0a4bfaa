// POST /oauth/request_token, GET /oauth/authorize, POST /oauth/access_token: the PIN flow.
#include "OAuthCrypto.h"
#include "OAuthServer.h"
#include "ServiceAnswers.h"

namespace emulator {
namespace {

constexpr std::size_t RequestTokenLength = 27;
constexpr std::size_t AccessTokenLength = 30;
constexpr std::size_t TokenSecretLength = 45;
constexpr std::size_t PinLength = 7;

// The same answer serves a failed signature, the wrong kind of token and a token already
// exchanged, so the reply does not tell which it was.
TCannedResponse CouldNotAuthenticate()
{
    return ApiErrors(401, 32, "Could not authenticate you.");
}

} // namespace

// First step of the flow: stores a secret and a PIN under a new token. AuthorizePage later shows
// that PIN and AccessToken compares it with what the client sends.
TCannedResponse TOAuthServer::RequestToken(const TRecordedRequest& request, const std::string& origin)
{
    const Signed verified = Verify(request, origin, TNonceRule::RefuseRepeated);
    if (!verified.Check.Valid)
        return CouldNotAuthenticate();
    const std::string* callback = FindValue(verified.Parameters, "oauth_callback");
    if (!callback || *callback != "oob")
        return ApiErrors(403, 415,
                         "Callback URL not approved for this client application. Approved callback URLs can be "
                         "adjusted in your application settings");

    TRequestTokenGrant grant;
    grant.Secret = RandomToken(TokenSecretLength);
    // The PIN is chosen before the user consents and is kept as text, so leading zeros count:
    // 0012345 is a full seven-digit PIN.
    grant.Pin = FSettings.FixedPin.empty() ? RandomText(PinLength, "0123456789") : FSettings.FixedPin;
    const std::string token = RandomToken(RequestTokenLength);
    // Built before the grant is moved into the map, which would leave grant.Secret unspecified.
    // Token and secret hold only letters and digits, so they need no percent-encoding.
    const std::string body =
        "oauth_token=" + token + "&oauth_token_secret=" + grant.Secret + "&oauth_callback_confirmed=true";
    {
        std::lock_guard lock(FMutex);
        FRequestTokens[token] = std::move(grant);
    }
    return FormTextAnswer(200, body);
}

// GET shows the consent page, whose button posts back here; the answer to that is the PIN page.
TCannedResponse TOAuthServer::AuthorizePage(const TRecordedRequest& request)
{
    const bool consented = request.Method == "POST";
    // The token comes from the query on the first visit and from the page's hidden field when the
    // button posts back.
    const TNameValueList form = consented ? FormBody(request) : ParseFormText(request.Query);
    const std::string* token = FindValue(form, "oauth_token");
    std::string pin;
    {
        std::lock_guard lock(FMutex);
        // A missing token is treated like an unknown one; both end at the error page.
        const auto found = token ? FRequestTokens.find(*token) : FRequestTokens.end();
        if (found == FRequestTokens.end())
            return HtmlPage(400, "Error",
                            "This page is no longer valid. It looks like someone already used the "
                            "token information you provided.");
        // Copied while the lock is held, because AccessToken may erase the entry as soon as it is
        // released.
        pin = found->second.Pin;
    }
    if (!consented)
        return HtmlPage(200, "Authorize app",
                        "The application would like to use your account, @" + SignedIn().ScreenName + ".",
                        "<form method=\"post\" action=\"/oauth/authorize\">\n"
                        "<input type=\"hidden\" name=\"oauth_token\" value=\"" +
                            HtmlEscape(*token) +
                            "\">\n"
                            "<input type=\"submit\" id=\"allow\" value=\"Authorize app\">\n</form>\n");
    // Denial leaves the request token in the map, but AccessToken refuses any PIN for it under the
    // same setting.
    if (FSettings.Deny)
        return HtmlPage(200, "Authorization denied", "You have not granted the application access to your account.");
    return HtmlPage(200, "Authorize app",
                    "You've granted access to the application. Next, return to it and enter this PIN to complete the "
                    "authorization process.",
                    "<p><code id=\"pin\">" + HtmlEscape(pin) + "</code></p>\n");
}

TCannedResponse TOAuthServer::AccessToken(const TRecordedRequest& request, const std::string& origin)
{
    const Signed verified = Verify(request, origin, TNonceRule::RefuseRepeated);
    // A valid signature is not enough: the request must be signed with a request token, not with
    // another kind or with none.
    if (!verified.Check.Valid || verified.Check.Token != TOAuth1Token::Request)
        return CouldNotAuthenticate();

    std::lock_guard lock(FMutex);
    const auto found = FRequestTokens.find(verified.Token);
    if (found == FRequestTokens.end())
        return CouldNotAuthenticate(); // exchanged meanwhile by a concurrent request
    // Starts false under Deny, so that even the right PIN fails. If oauth_verifier is given more
    // than once, each value has to match: a right one beside a wrong one is refused.
    bool pinMatches = !FSettings.Deny;
    bool pinGiven = false;
    for (const auto& [name, value] : verified.Parameters)
        if (name == "oauth_verifier") {
            pinGiven = true;
            pinMatches = pinMatches && SameText(value, found->second.Pin);
        }
    // A wrong PIN leaves the request token usable, so the user may type it again.
    if (!pinGiven || !pinMatches)
        return FormTextAnswer(401, "Error processing your OAuth request: Invalid oauth_verifier parameter");
    // Erased under the same lock that found it, so two concurrent exchanges cannot both succeed.
    // The iterator must not be used after this.
    FRequestTokens.erase(found);

    const TOAuthUser& user = FSignedIn; // FMutex is held
    // The account id leads the token: id 42 gives "42-" and 30 random characters, 33 in all.
    const std::string token = user.Id + "-" + RandomToken(AccessTokenLength);
    const std::string secret = RandomToken(TokenSecretLength);
    FAccessTokens[token] = secret;
    return FormTextAnswer(200, "oauth_token=" + PercentEncode(token) + "&oauth_token_secret=" + secret + "&user_id=" +
                                   PercentEncode(user.Id) + "&screen_name=" + PercentEncode(user.ScreenName));
}

} // namespace emulator

// GET /i/oauth2/authorize and POST /2/oauth2/token: authorization code with PKCE, refresh.
#include "OAuthCrypto.h"
#include "OAuthServer.h"
#include "ServiceAnswers.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace emulator {
namespace {

constexpr std::size_t CodeLength = 64;
constexpr std::size_t BearerLength = 64;
constexpr std::size_t RefreshTokenLength = 64;
// Used both for the stored expiry and for expires_in, so the client is told the lifetime the
// bearer was recorded with.
constexpr int BearerLifetimeSeconds = 7200;
constexpr const char* OfflineScope = "offline.access";

// Compares whole blank-separated words, so a longer scope that merely contains the wanted one does
// not count.
bool HasScope(const std::string& scopes, const std::string& wanted)
{
    std::istringstream words(scopes);
    std::string word;
    while (words >> word)
        if (word == wanted)
            return true;
    return false;
}

// The redirect URI with name=value pairs appended to its query.
std::string WithQuery(const std::string& uri, const TNameValueList& pairs)
{
    std::string location = uri;
    // A URI that already has a query is continued with '&': cb?x=1 becomes cb?x=1&code=..., while
    // cb becomes cb?code=.... Only the values are encoded, so names must be plain.
    char separator = uri.find('?') == std::string::npos ? '?' : '&';
    for (const auto& [name, value] : pairs) {
        location += separator + name + "=" + PercentEncode(value);
        separator = '&';
    }
    return location;
}

TCannedResponse BadAuthorizeRequest(std::string_view what)
{
    return HtmlPage(400, "Something went wrong", what);
}

TCannedResponse InvalidToken()
{
    return OAuth2Error(400, "invalid_request", "Value passed for the token was invalid.");
}

} // namespace

// Checks the whole query on GET and again on POST, since the button sends it back through the
// browser and it may have changed. Faults found here are answered with a page, not with a
// redirect.
TCannedResponse TOAuthServer::AuthorizeCode(const TRecordedRequest& request)
{
    const TNameValueList query = ParseFormText(request.Query);
    // An absent parameter reads as an empty string, so the checks below treat missing and empty
    // alike.
    auto value = [&query](std::string_view name) {
        const std::string* found = FindValue(query, name);
        return found ? *found : std::string();
    };
    if (value("response_type") != "code")
        return BadAuthorizeRequest("The response_type must be code.");
    if (value("client_id") != FSettings.ClientId)
        return BadAuthorizeRequest("The client is not known.");
    if (value("redirect_uri") != FSettings.RedirectUri)
        return BadAuthorizeRequest("The redirect URI is not registered for this client.");
    const std::string challenge = value("code_challenge");
    const std::string method = value("code_challenge_method");
    if (challenge.empty())
        return BadAuthorizeRequest("A code challenge is required.");
    if (method != "S256" && method != "plain")
        return BadAuthorizeRequest("The code challenge method must be S256 or plain.");
    // GET shows the consent page; its button posts the same query back, which answers with the redirect.
    if (request.Method != "POST")
        return HtmlPage(200, "Authorize app",
                        "The application would like to use your account, @" + SignedIn().ScreenName + ".",
                        "<form method=\"post\" action=\"/i/oauth2/authorize?" + HtmlEscape(request.Query) +
                            "\">\n<input type=\"submit\" id=\"allow\" value=\"Authorize app\">\n</form>\n");

    TNameValueList answer;
    if (FSettings.Deny) {
        answer.emplace_back("error", "access_denied");
    } else {
        const std::string code = RandomToken(CodeLength);
        {
            std::lock_guard lock(FMutex);
            // Keeps what the exchange will need: challenge and method to test the verifier, the
            // scope, and the account signed in at this moment. A later change of FSignedIn does
            // not alter whom the code stands for.
            FCodes[code] = TCodeGrant{FSettings.RedirectUri, challenge, method, value("scope"), false, FSignedIn};
        }
        answer.emplace_back("code", code);
    }
    // The client's state goes back unchanged on denial as well as on consent, and is left out when
    // the client sent none.
    if (const std::string* state = FindValue(query, "state"))
        answer.emplace_back("state", *state);
    return Redirect(WithQuery(FSettings.RedirectUri, answer));
}

TCannedResponse TOAuthServer::HomePage(const TRecordedRequest&) const
{
    return HtmlPage(200, "Home", "Signed in as @" + SignedIn().ScreenName + ".");
}

// Expects "Basic " and the base64 of id:secret. A missing header, another scheme, undecodable text
// or a missing colon all count as not authenticated.
bool TOAuthServer::ClientAuthenticated(const TRecordedRequest& request) const
{
    const std::string* authorization = FindHeader(request.Headers, "Authorization");
    constexpr std::string_view Scheme = "Basic ";
    if (!authorization || !StartsWithNoCase(*authorization, Scheme))
        return false;
    const auto credentials = Base64Decode(std::string_view(*authorization).substr(Scheme.size()));
    if (!credentials)
        return false;
    // Splits at the first colon, so the secret may hold colons but the id may not: app:a:b reads
    // as id app and secret a:b.
    const std::size_t colon = credentials->find(':');
    if (colon == std::string::npos)
        return false;
    return SameText(credentials->substr(0, colon), FSettings.ClientId) &&
           SameText(credentials->substr(colon + 1), FSettings.ClientSecret);
}

// The client has to name itself twice: in the Basic header, checked first, and as client_id in the
// form.
TCannedResponse TOAuthServer::Token(const TRecordedRequest& request)
{
    if (!ClientAuthenticated(request))
        return OAuth2Error(401, "unauthorized_client", "Missing valid authorization header");
    const TNameValueList form = FormBody(request);
    const std::string* clientId = FindValue(form, "client_id");
    if (!clientId || *clientId != FSettings.ClientId)
        return OAuth2Error(400, "invalid_request", "Value passed for the client_id was invalid.");
    const std::string* grantType = FindValue(form, "grant_type");
    if (!grantType)
        return OAuth2Error(400, "invalid_request", "Missing required parameter [grant_type].");
    if (*grantType == "authorization_code")
        return ExchangeCode(form);
    if (*grantType == "refresh_token")
        return Refresh(form);
    return OAuth2Error(400, "unsupported_grant_type", "Value passed for the grant type was invalid.");
}

// The lock is held from the lookup until GrantTokens has stored the new tokens, so of two requests
// with one code only the first can find it unused.
TCannedResponse TOAuthServer::ExchangeCode(const TNameValueList& form)
{
    const std::string* code = FindValue(form, "code");
    const std::string* redirectUri = FindValue(form, "redirect_uri");
    const std::string* verifier = FindValue(form, "code_verifier");
    std::lock_guard lock(FMutex);
    const auto found = code ? FCodes.find(*code) : FCodes.end();
    // A spent code stays in the map marked as used and gets the same answer as one that never
    // existed.
    if (found == FCodes.end() || found->second.Used)
        return InvalidToken();
    // Any attempt spends the code, so a verifier cannot be guessed over many tries.
    TCodeGrant& grant = found->second;
    // Set before the redirect URI and verifier are looked at; marking it only on success would
    // leave the code open to further attempts.
    grant.Used = true;
    if (!redirectUri || *redirectUri != grant.RedirectUri)
        return OAuth2Error(400, "invalid_request", "Value passed for the redirect uri was invalid.");
    // AuthorizeCode admits only S256 and plain, so whatever is not plain here is S256. A missing
    // verifier fails without a comparison.
    const bool verified = verifier && (grant.Method == "plain" ? SameText(*verifier, grant.Challenge)
                                                               : SameText(S256Challenge(*verifier), grant.Challenge));
    if (!verified)
        return OAuth2Error(400, "invalid_request", "Value passed for the code verifier was invalid.");
    return GrantTokens(grant.Scope, grant.User);
}

// Trades a refresh token for a new bearer with the same scope and account. The offline.access word
// travels in that scope, so a new refresh token normally comes along and the chain can go on.
TCannedResponse TOAuthServer::Refresh(const TNameValueList& form)
{
    const std::string* refreshToken = FindValue(form, "refresh_token");
    std::lock_guard lock(FMutex);
    const auto found = refreshToken ? FRefreshTokens.find(*refreshToken) : FRefreshTokens.end();
    if (found == FRefreshTokens.end())
        return InvalidToken();
    // A copy, not a reference: the erase below destroys the entry while its scope and user are
    // still needed.
    const TRefreshGrant grant = found->second;
    FRefreshTokens.erase(found); // rotated: each refresh token works once
    return GrantTokens(grant.Scope, grant.User);
}

// Writes FBearers and FRefreshTokens without taking FMutex, so the caller must hold it, as
// ExchangeCode and Refresh do.
TCannedResponse TOAuthServer::GrantTokens(const std::string& scope, const TOAuthUser& user)
{
    const std::string bearer = RandomToken(BearerLength);
    FBearers[bearer] = BearerGrant{Now() + std::chrono::seconds(BearerLifetimeSeconds), scope, user};

    // ordered_json keeps the fields in the order they are added here.
    nlohmann::ordered_json body;
    body["token_type"] = "bearer";
    body["expires_in"] = BearerLifetimeSeconds;
    body["access_token"] = bearer;
    body["scope"] = scope;
    // As the service does: a refresh token only comes with the offline.access scope.
    if (!FSettings.GrantNoRefreshToken && HasScope(scope, OfflineScope)) {
        const std::string refresh = RandomToken(RefreshTokenLength);
        FRefreshTokens[refresh] = TRefreshGrant{scope, user};
        body["refresh_token"] = refresh;
    }
    return JsonAnswer(200, body.dump());
}

} // namespace emulator

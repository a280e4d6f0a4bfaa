#include "OAuthServer.h"

#include "OAuth1Header.h"
#include "OAuthCrypto.h"

#include <algorithm>

namespace emulator {
namespace {

constexpr std::string_view FormType = "application/x-www-form-urlencoded";
constexpr std::size_t LongestTimestamp = 19; // fits in 64 bits

bool IsDecimal(const std::string& text)
{
    return !text.empty() && text.size() <= LongestTimestamp &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

// The client signs the URL it used; behind the Host header that is this server under either name.
std::string RequestUrl(const TRecordedRequest& request, const std::string& origin)
{
    const std::string* host = FindHeader(request.Headers, "Host");
    return (host && !host->empty() ? "https://" + *host : origin) + request.Path;
}

TOAuth1Check Refused(std::string why)
{
    TOAuth1Check check;
    check.Failure = std::move(why);
    return check;
}

} // namespace

TNameValueList FormBody(const TRecordedRequest& request)
{
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    if (!type || !StartsWithNoCase(*type, FormType))
        return {};
    return ParseFormText(request.Body);
}

TOAuthServer::TOAuthServer(TOAuthSettings settings) : FSettings(std::move(settings)), FSignedIn(FSettings.User)
{}

void TOAuthServer::SignIn(TOAuthUser user)
{
    std::lock_guard lock(FMutex);
    FSignedIn = std::move(user);
}

TOAuthUser TOAuthServer::SignedIn() const
{
    std::lock_guard lock(FMutex);
    return FSignedIn;
}

std::chrono::system_clock::time_point TOAuthServer::Now() const
{
    return FSettings.Clock ? FSettings.Clock() : std::chrono::system_clock::now();
}

TOAuthServer::Signed TOAuthServer::Verify(const TRecordedRequest& request, const std::string& origin, TNonceRule rule)
{
    Signed result;
    const std::string* authorization = FindHeader(request.Headers, "Authorization");
    if (!authorization) {
        result.Check = Refused("no Authorization header");
        return result;
    }
    const auto header = ParseOAuthHeader(*authorization);
    if (!header) {
        result.Check = Refused("the Authorization header is not a valid OAuth header");
        return result;
    }
    const std::string* consumerKey = FindValue(*header, "oauth_consumer_key");
    const std::string* method = FindValue(*header, "oauth_signature_method");
    const std::string* timestamp = FindValue(*header, "oauth_timestamp");
    const std::string* nonce = FindValue(*header, "oauth_nonce");
    const std::string* signature = FindValue(*header, "oauth_signature");
    const std::string* version = FindValue(*header, "oauth_version");
    const std::string* token = FindValue(*header, "oauth_token");
    if (!consumerKey || !method || !timestamp || !nonce || !signature) {
        result.Check = Refused("a required oauth_ entry is missing");
        return result;
    }
    if (*method != "HMAC-SHA1" || (version && *version != "1.0")) {
        result.Check = Refused("unsupported signature method or version");
        return result;
    }
    if (!IsDecimal(*timestamp) || nonce->empty()) {
        result.Check = Refused("the timestamp or nonce is malformed");
        return result;
    }
    if (*consumerKey != FSettings.ConsumerKey) {
        result.Check = Refused("unknown consumer key");
        return result;
    }

    std::string tokenSecret;
    TOAuth1Token tokenKind = TOAuth1Token::None;
    if (token) {
        std::lock_guard lock(FMutex);
        if (auto found = FRequestTokens.find(*token); found != FRequestTokens.end()) {
            tokenSecret = found->second.Secret;
            tokenKind = TOAuth1Token::Request;
        } else if (auto access = FAccessTokens.find(*token); access != FAccessTokens.end()) {
            tokenSecret = access->second;
            tokenKind = TOAuth1Token::Access;
        } else {
            result.Check = Refused("unknown token");
            return result;
        }
    }

    TNameValueList parameters;
    for (const auto& entry : *header)
        if (entry.first != "oauth_signature")
            parameters.push_back(entry);
    for (auto& entry : ParseFormText(request.Query))
        parameters.push_back(std::move(entry));
    // The client names oauth_verifier in the header and the body; the service counts it once.
    TNameValueList body = FormBody(request);
    for (auto& entry : body)
        if (std::find(header->begin(), header->end(), entry) == header->end())
            parameters.push_back(std::move(entry));

    const std::string key = PercentEncode(FSettings.ConsumerSecret) + "&" + PercentEncode(tokenSecret);
    const std::string expected =
        HmacSha1Base64(key, SignatureBaseString(request.Method, RequestUrl(request, origin), parameters));
    if (!SameText(expected, *signature)) {
        result.Check = Refused("signature mismatch");
        return result;
    }
    if (rule == TNonceRule::RefuseRepeated) {
        std::lock_guard lock(FMutex);
        if (!FNonces.insert(*nonce).second) {
            result.Check = Refused("nonce used before");
            return result;
        }
    }
    result.Check.Valid = true;
    result.Check.Token = tokenKind;
    result.Token = token ? *token : std::string();
    result.Parameters = std::move(parameters);
    return result;
}

TOAuth1Check TOAuthServer::VerifyOAuth1(const TRecordedRequest& request, const std::string& origin, TNonceRule rule)
{
    return Verify(request, origin, rule).Check;
}

TBearerCheck TOAuthServer::CheckBearer(const TRecordedRequest& request) const
{
    TBearerCheck check;
    const std::string* authorization = FindHeader(request.Headers, "Authorization");
    constexpr std::string_view Scheme = "Bearer ";
    if (!authorization || !StartsWithNoCase(*authorization, Scheme))
        return check;
    const std::string token = authorization->substr(Scheme.size());
    std::lock_guard lock(FMutex);
    const auto found = FBearers.find(token);
    if (found == FBearers.end()) {
        check.State = BearerState::Unknown;
        return check;
    }
    check.Scope = found->second.Scope;
    check.User = found->second.User;
    check.State = Now() < found->second.Expiry ? BearerState::Valid : BearerState::Expired;
    return check;
}

} // namespace emulator

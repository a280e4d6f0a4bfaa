#include "Reports.h"
#include "wrenpost2/JsonText.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

namespace wrenpost {

namespace {

// Empty or non-JSON text: nullopt (ignored). JSON that is not an object raises to the caller.
std::optional<TJson> ParseTokenDocument(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    TJson json = TJson::parse(text, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    if (!json.is_object())
        throw EInvalidCast();
    return json;
}

// Assigns a present member to each target; an absent member leaves them as they are.
template <typename... Targets> void Assign(const TJson& json, const char* member, Targets&... targets)
{
    const TJsonValue v = ReadJsonText(json, member);
    if (v.Present)
        ((targets = v.Text), ...);
}

TAuthState StateOf(const std::string& token, const std::string& secret)
{
    return !token.empty() && !secret.empty() ? TAuthState::osAuthorized : TAuthState::osNoneAuthorized;
}

} // namespace

void TWrenpost2::AuthStateChanged(TAuthState state, TAPIVersion version) const
{
    if (FAuthStateChanged)
        FAuthStateChanged(state, version);
}

std::string TWrenpost2::v1_Tokens() const
{
    try {
        return TJsonObjectWriter()
            .Add("consumer_key", v1_ConsumerKey)
            .Add("consumer_key_secret", v1_ConsumerKeySecret)
            .Add("bearer_token", v1_RefreshToken)
            .Add("access_token", v1_AccessToken)
            .Add("access_token_secret", v1_AccessTokenSecret)
            .Text();
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Get_v1_TokensAsJson", e.what());
        return {};
    }
}

std::string TWrenpost2::v2_Tokens() const
{
    try {
        return TJsonObjectWriter()
            .Add("client_id", v2_ClientID)
            .Add("client_id_secret", v2_ClientSecret)
            .Add("scopes", v2_Scopes)
            .Add("redirect_url", v2_RedirectURL)
            .Add("challenge_method", v2_ChallengeMethod)
            .Add("refresh_token", v2_RefreshToken)
            .Add("bearer_token", v2_BearerToken)
            .Add("bearer_token_obtained_at", FormatIso8601Local(v2_RefreshedAt))
            .Text();
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Get_v2_TokensAsJson", e.what());
        return {};
    }
}

void TWrenpost2::Set_v1_Tokens(const std::string& text)
{
    const std::optional<TJson> json = ParseTokenDocument(text);
    if (!json)
        return;
    try {
        Assign(*json, "consumer_key", v1_ConsumerKey);
        Assign(*json, "consumer_key_secret", v1_ConsumerKeySecret);
        Assign(*json, "bearer_token", v1_RefreshToken);
        Assign(*json, "access_token", v1_AccessToken, v1_OAuthtoken);
        Assign(*json, "access_token_secret", v1_AccessTokenSecret, v1_OAuthtokenSecret);
        v1_AuthState = StateOf(v1_AccessToken, v1_AccessTokenSecret);
        AuthStateChanged(v1_AuthState, TAPIVersion::av11);
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Set_v1_Tokens", e.what());
    }
}

void TWrenpost2::Set_v2_Tokens(const std::string& text)
{
    const std::optional<TJson> json = ParseTokenDocument(text);
    if (!json)
        return;
    try {
        Assign(*json, "client_id", v2_ClientID);
        Assign(*json, "client_id_secret", v2_ClientSecret);
        Assign(*json, "scopes", v2_Scopes);
        Assign(*json, "redirect_url", v2_RedirectURL);
        Assign(*json, "challenge_method", v2_ChallengeMethod);
        Assign(*json, "refresh_token", v2_RefreshToken);
        Assign(*json, "bearer_token", v2_BearerToken);
        v2_RefreshedAt.reset();
        const TJsonValue obtained = ReadJsonText(*json, "bearer_token_obtained_at");
        if (obtained.Present && !obtained.Text.empty())
            v2_RefreshedAt = ParseIso8601(obtained.Text);
        v2_AuthState = StateOf(v2_RefreshToken, v2_BearerToken);
        AuthStateChanged(v2_AuthState, TAPIVersion::av20);
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.Set_v2_Tokens", e.what());
    }
}

void TWrenpost2::BrowserNavigate(const std::string& URL)
{
    if (FBrowserFormShow)
        FBrowserFormShow(URL, "");
}

} // namespace wrenpost

#pragma once

#include "OAuthTestServer.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace emulatortest {

// An emulator with OAuth and the media, tweet and account endpoints enabled, plus the tokens a
// correct client would hold after authorising.
class ApiServerTest : public OAuthServerTest
{
protected:
    static constexpr const char* UploadPath = "/1.1/media/upload.json";
    static constexpr const char* Pin = "7654321";

    void SetUp() override
    {
        Settings.FixedPin = Pin;
        OAuthServerTest::SetUp();
        Server.EnableApi(Api);
        AccessToken();
        Bearer = BearerToken();
    }

    // Starts the API endpoints afresh with other settings; the tokens stay valid.
    void EnableApi(const emulator::TApiSettings& api)
    {
        Api = api;
        Server.EnableApi(Api);
    }

    // The upload's signing values: the access token, the upload URL, any query parameters.
    OAuth1Signing UploadSigning(const std::string& method = "POST", Params query = {}) const
    {
        OAuth1Signing signing = Signing(UploadPath);
        signing.Method = method;
        signing.Token = Token;
        signing.TokenSecret = TokenSecret;
        signing.SignedOnly = std::move(query);
        return signing;
    }

    // One header for every request of an upload, as the client sends it.
    FetchReply Upload(const std::vector<MimePart>& parts, const std::string& authorization)
    {
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + UploadPath;
        request.Headers = {"Authorization: " + authorization, "Expect:"};
        request.MimeParts = parts;
        FetchReply reply = Fetch(request, Server.CaFile());
        EXPECT_EQ(reply.Code, CURLE_OK);
        return reply;
    }

    FetchReply Status(const std::string& mediaId)
    {
        const Params query = {{"command", "STATUS"}, {"media_id", mediaId}};
        return Send("GET", std::string(UploadPath) + "?command=STATUS&media_id=" + mediaId,
                    {"Authorization: " + OAuth1Header(UploadSigning("GET", query))});
    }

    FetchReply PostTweet(const std::string& body, const std::string& bearer)
    {
        return Send("POST", "/2/tweets",
                    {"Authorization: Bearer " + bearer, "Content-Type: application/json", "Accept-Charset: utf-8"},
                    body);
    }

    static std::vector<MimePart> InitParts(std::size_t totalBytes, const std::string& type, const std::string& category)
    {
        std::vector<MimePart> parts = {{"command", "INIT", {}, {}},
                                       {"total_bytes", std::to_string(totalBytes), {}, {}},
                                       {"media_type", type, {}, {}}};
        if (!category.empty())
            parts.push_back({"media_category", category, {}, {}});
        return parts;
    }

    static std::vector<MimePart> AppendParts(const std::string& mediaId, const std::string& index,
                                             const std::string& bytes)
    {
        return {{"command", "APPEND", {}, {}},
                {"media_id", mediaId, {}, {}},
                {"segment_index", index, {}, {}},
                {"media", bytes, {}, "application/octet-stream"}};
    }

    static std::vector<MimePart> FinalizeParts(const std::string& mediaId)
    {
        return {{"command", "FINALIZE", {}, {}}, {"media_id", mediaId, {}, {}}};
    }

    // INIT answered 202; the media id, or empty.
    std::string Init(std::size_t totalBytes, const std::string& authorization, const std::string& type = "video/mp4",
                     const std::string& category = "tweet_video")
    {
        const FetchReply reply = Upload(InitParts(totalBytes, type, category), authorization);
        EXPECT_EQ(reply.Status, 202) << reply.Body;
        const auto json = nlohmann::json::parse(reply.Body, nullptr, false);
        return json.is_object() && json.contains("media_id_string") ? json["media_id_string"].get<std::string>()
                                                                    : std::string();
    }

    // A finalized upload of these bytes in one segment; its media id.
    std::string UploadComplete(const std::string& bytes)
    {
        const std::string header = OAuth1Header(UploadSigning());
        const std::string id = Init(bytes.size(), header);
        EXPECT_EQ(Upload(AppendParts(id, "0", bytes), header).Status, 204);
        EXPECT_EQ(Upload(FinalizeParts(id), header).Status, 201);
        return id;
    }

    emulator::TMediaRecord RecordOf(const std::string& mediaId) const
    {
        for (const emulator::TMediaRecord& record : Server.Media())
            if (record.Id == mediaId)
                return record;
        ADD_FAILURE() << "no upload " << mediaId;
        return {};
    }

    // The PKCE flow with the plain method, for the account signed in now; the access token.
    std::string BearerToken()
    {
        const std::string verifier = "plain-verifier-0123456789-0123456789-0123456789";
        const FetchReply authorize =
            Send("POST", "/i/oauth2/authorize?response_type=code&client_id=" + Settings.ClientId +
                             "&redirect_uri=" + Settings.RedirectUri + "&scope=tweet.read%20tweet.write%20users.read" +
                             "&state=s1&code_challenge=" + verifier + "&code_challenge_method=plain");
        const std::string location = HeaderValue(authorize.Headers, "Location");
        const std::string code = FormPairs(location.substr(location.find('?') + 1))["code"];
        const FetchReply token =
            Send("POST", "/2/oauth2/token",
                 {"Content-Type: application/x-www-form-urlencoded; charset=utf-8",
                  "Authorization: Basic " + Base64(Settings.ClientId + ":" + Settings.ClientSecret)},
                 "code=" + code + "&grant_type=authorization_code&client_id=" + Settings.ClientId +
                     "&redirect_uri=" + Rfc5849Encode(Settings.RedirectUri) + "&code_verifier=" + verifier);
        const auto json = nlohmann::json::parse(token.Body, nullptr, false);
        EXPECT_TRUE(json.is_object() && json.contains("access_token")) << token.Body;
        return json.is_object() ? json.value("access_token", "") : "";
    }

    emulator::TApiSettings Api;
    std::string Token, TokenSecret, Bearer;

private:
    // The PIN flow with the fixed PIN.
    void AccessToken()
    {
        OAuth1Signing request = Signing("/oauth/request_token");
        request.HeaderExtras = {{"oauth_callback", "oob"}};
        auto pairs = FormPairs(Send("POST", "/oauth/request_token", {"Authorization: " + OAuth1Header(request)}).Body);
        OAuth1Signing exchange = Signing("/oauth/access_token");
        exchange.Token = pairs["oauth_token"];
        exchange.TokenSecret = pairs["oauth_token_secret"];
        exchange.HeaderExtras = {{"oauth_verifier", Pin}};
        pairs = FormPairs(Send("POST", "/oauth/access_token", {"Authorization: " + OAuth1Header(exchange)}).Body);
        Token = pairs["oauth_token"]; // letters, digits and "-": nothing to decode
        TokenSecret = pairs["oauth_token_secret"];
        ASSERT_FALSE(Token.empty());
    }

    static std::string Base64(const std::string& text)
    {
        std::string encoded(4 * ((text.size() + 2) / 3) + 1, '\0');
        const int written =
            EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        encoded.resize(static_cast<std::size_t>(written));
        return encoded;
    }
};

} // namespace emulatortest

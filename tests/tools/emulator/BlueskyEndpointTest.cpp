// The Bluesky endpoints: sessions and their tokens, blobs, and the checks a post's record passes.
#include "CurlFetch.h"
#include "OAuthCrypto.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::HeaderValue;

namespace {

constexpr const char* Handle = "quake.example.com";
constexpr const char* Password = "pw-1234";
constexpr std::size_t MaxBlob = 1000;
const std::string Did = emulator::TBlueskySettings().Did;

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

class BlueskyEndpointTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Server.Start();
        emulator::TBlueskySettings settings;
        settings.Handle = Handle;
        settings.AppPassword = Password;
        settings.MaxBlobBytes = MaxBlob;
        Server.EnableBluesky(settings);
    }

    FetchReply Call(const std::string& method, const std::string& body, const std::string& bearer = {},
                    const std::string& type = "application/json")
    {
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + "/xrpc/" + method;
        request.Headers = {"Content-Type: " + type, "Expect:"};
        if (!bearer.empty())
            request.Headers.push_back("Authorization: Bearer " + bearer);
        request.Body = body;
        request.TimeoutMs = 5000;
        return Fetch(request, Server.CaFile());
    }
    FetchReply Login(const std::string& password = Password)
    {
        return Call("com.atproto.server.createSession",
                    nlohmann::json{{"identifier", Handle}, {"password", password}}.dump());
    }
    FetchReply Refresh(const std::string& refreshJwt)
    {
        return Call("com.atproto.server.refreshSession", "", refreshJwt);
    }
    FetchReply Create(const std::string& access, const nlohmann::json& record, const std::string& repo = Did)
    {
        return Call("com.atproto.repo.createRecord",
                    nlohmann::json{{"repo", repo}, {"collection", "app.bsky.feed.post"}, {"record", record}}.dump(),
                    access);
    }

    static nlohmann::json Json(const FetchReply& reply) { return nlohmann::json::parse(reply.Body, nullptr, false); }
    // The error name of a refusal, after checking the document's shape.
    static std::string Error(const FetchReply& reply)
    {
        const nlohmann::json json = Json(reply);
        if (!json.is_object() || !json.contains("error") || !json["error"].is_string() || !json.contains("message") ||
            !json["message"].is_string())
            return "no error document: " + reply.Body;
        return json["error"];
    }
    static nlohmann::json Post(const std::string& text)
    {
        return {{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", "2026-12-17T21:05:27.123Z"}};
    }

    emulator::TEmulator Server;
};

TEST_F(BlueskyEndpointTest, SessionsRenewWithRotatingRefreshTokensAndAccessTokensExpire)
{
    EXPECT_EQ(Error(Login("pw-wrong")), "AuthenticationRequired");
    const FetchReply login = Login();
    ASSERT_EQ(login.Status, 200) << login.Body;
    const nlohmann::json session = Json(login);
    EXPECT_EQ(session["did"], Did);
    EXPECT_EQ(session["handle"], Handle);
    const std::string access = session["accessJwt"], refresh = session["refreshJwt"];
    EXPECT_EQ(Create(access, Post("第1報")).Status, 200);

    Server.ExpireBlueskyAccess();
    const FetchReply expired = Create(access, Post("第2報"));
    EXPECT_EQ(expired.Status, 400);
    EXPECT_EQ(Error(expired), "ExpiredToken");
    EXPECT_EQ(Error(Refresh(access)), "InvalidToken"); // an access token renews nothing
    EXPECT_EQ(Error(Create(refresh, Post("第2報"))), "InvalidToken");

    const FetchReply renewed = Refresh(refresh);
    ASSERT_EQ(renewed.Status, 200) << renewed.Body;
    const std::string access2 = Json(renewed)["accessJwt"], refresh2 = Json(renewed)["refreshJwt"];
    EXPECT_NE(refresh2, refresh);
    EXPECT_EQ(Create(access2, Post("第2報")).Status, 200);
    EXPECT_EQ(Refresh(refresh).Status, 400); // spent by its renewal

    Server.RefuseBlueskyRefresh();
    const FetchReply refused = Refresh(refresh2);
    EXPECT_EQ(refused.Status, 400);
    EXPECT_EQ(Error(refused), "ExpiredToken");
    EXPECT_EQ(Error(Call("com.atproto.repo.createRecord", "{}")), "AuthenticationRequired");
    EXPECT_EQ(Server.BlueskySessions(), 1);
    EXPECT_EQ(Server.BlueskyPosts().size(), 2u);
}

// The tokens read as the service's do: JSON web tokens whose claims say their scope, their account
// and when the access token expires; getSession tells whether one still is good, and the health
// check answers anyone.
TEST_F(BlueskyEndpointTest, TokensSayWhenTheyExpireGetSessionChecksOneAndHealthAsksForNone)
{
    const long long before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const nlohmann::json session = Json(Login());
    const std::string access = session["accessJwt"], refresh = session["refreshJwt"];
    const auto claims = [](const std::string& jwt) {
        const std::size_t first = jwt.find('.'), second = jwt.find('.', first + 1);
        std::string part = jwt.substr(first + 1, second - first - 1);
        std::replace(part.begin(), part.end(), '-', '+');
        std::replace(part.begin(), part.end(), '_', '/');
        part.append((4 - part.size() % 4) % 4, '=');
        return nlohmann::json::parse(emulator::Base64Decode(part).value_or(""), nullptr, false);
    };
    const nlohmann::json accessClaims = claims(access), refreshClaims = claims(refresh);
    ASSERT_TRUE(accessClaims.is_object()) << access;
    EXPECT_EQ(accessClaims["scope"], "com.atproto.access");
    EXPECT_EQ(refreshClaims["scope"], "com.atproto.refresh");
    EXPECT_EQ(accessClaims["sub"], Did);
    const long long lifetime = emulator::TBlueskySettings().AccessLifetime.count();
    EXPECT_GE(accessClaims["exp"].get<long long>(), before + lifetime);
    EXPECT_LE(accessClaims["exp"].get<long long>(), before + lifetime + 2);

    const auto getSession = [&](const std::string& bearer) {
        FetchRequest request;
        request.Url = Server.BaseUrl() + "/xrpc/com.atproto.server.getSession";
        request.Headers = {"Authorization: Bearer " + bearer};
        request.TimeoutMs = 5000;
        return Fetch(request, Server.CaFile());
    };
    const FetchReply good = getSession(access);
    ASSERT_EQ(good.Status, 200) << good.Body;
    EXPECT_EQ(Json(good)["did"], Did);
    EXPECT_EQ(Json(good)["handle"], Handle);
    Server.ExpireBlueskyAccess();
    EXPECT_EQ(Error(getSession(access)), "ExpiredToken");
    EXPECT_EQ(Error(getSession(refresh)), "InvalidToken");

    FetchRequest health;
    health.Method = "HEAD";
    health.Url = Server.BaseUrl() + "/xrpc/_health";
    health.TimeoutMs = 5000;
    EXPECT_EQ(Fetch(health, Server.CaFile()).Status, 200);
    health.Method = "GET";
    EXPECT_TRUE(Json(Fetch(health, Server.CaFile())).contains("version"));
}

TEST_F(BlueskyEndpointTest, BlobsArePicturesWithinTheLimitAndFaultsCarryTheRateLimit)
{
    const std::string access = Json(Login())["accessJwt"];
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'x');
    const FetchReply blob = Call("com.atproto.repo.uploadBlob", png, access, "image/png");
    ASSERT_EQ(blob.Status, 200) << blob.Body;
    const nlohmann::json answer = Json(blob)["blob"];
    EXPECT_EQ(answer["$type"], "blob");
    EXPECT_EQ(answer["mimeType"], "image/png");
    EXPECT_EQ(answer["size"], png.size());
    ASSERT_EQ(Server.BlueskyBlobs().size(), 1u);
    EXPECT_EQ(answer["ref"]["$link"], Server.BlueskyBlobs()[0].Cid);
    EXPECT_EQ(Server.BlueskyBlobs()[0].Cid.rfind("bafkrei", 0), 0u);

    EXPECT_EQ(Error(Call("com.atproto.repo.uploadBlob", png, access, "text/plain")), "InvalidMimeType");
    EXPECT_EQ(Error(Call("com.atproto.repo.uploadBlob", std::string(MaxBlob + 1, 'x'), access, "image/jpeg")),
              "BlobTooLarge");
    EXPECT_EQ(Call("com.atproto.repo.uploadBlob", std::string(MaxBlob, 'x'), access, "image/jpeg").Status, 200);

    Server.InjectFault("/xrpc/com.atproto.repo.createRecord", {emulator::TFault::Kind::Status, 429, 0, 1, {}});
    const FetchReply limited = Create(access, Post("第1報"));
    EXPECT_EQ(limited.Status, 429);
    EXPECT_EQ(Error(limited), "RateLimitExceeded");
    for (const char* header : {"ratelimit-limit", "ratelimit-remaining", "ratelimit-reset", "ratelimit-policy"})
        EXPECT_FALSE(HeaderValue(limited.Headers, header).empty()) << header;
}

TEST_F(BlueskyEndpointTest, RecordChecks)
{
    const std::string access = Json(Login())["accessJwt"];
    const FetchReply blob =
        Call("com.atproto.repo.uploadBlob", "\xFF\xD8\xFF" + std::string(50, 'j'), access, "image/jpeg");
    ASSERT_EQ(blob.Status, 200) << blob.Body;
    const nlohmann::json image = Json(blob)["blob"];
    const FetchReply first = Create(access, Post("第1報"));
    ASSERT_EQ(first.Status, 200) << first.Body;
    const nlohmann::json firstRef = {{"uri", Json(first)["uri"]}, {"cid", Json(first)["cid"]}};
    EXPECT_EQ(Json(first)["uri"].get<std::string>().rfind("at://" + Did + "/app.bsky.feed.post/", 0), 0u);

    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // 25 bytes
    const std::string text = "震度3 https://example.jp";                                     // the link at 8..26
    auto with = [](nlohmann::json record, const std::function<void(nlohmann::json&)>& change) {
        change(record);
        return record;
    };
    auto link = [](int start, int end) {
        return nlohmann::json::array(
            {{{"index", {{"byteStart", start}, {"byteEnd", end}}},
              {"features", {{{"$type", "app.bsky.richtext.facet#link"}, {"uri", "https://example.jp"}}}}}});
    };
    auto images = [&](int count, const nlohmann::json& blobJson) {
        nlohmann::json list = nlohmann::json::array();
        for (int i = 0; i < count; ++i)
            list.push_back({{"alt", "震央地図"}, {"image", blobJson}});
        return nlohmann::json{{"$type", "app.bsky.embed.images"}, {"images", list}};
    };
    nlohmann::json unknownBlob = image;
    unknownBlob["ref"]["$link"] = "bafkreiunknown";
    struct
    {
        const char* Name;
        nlohmann::json Record;
        bool Valid;
    } const cases[] = {
        {"300 graphemes", Post(Repeat("震", 300)), true},
        {"301 graphemes", Post(Repeat("震", 301)), false},
        {"over 3000 bytes in 121 graphemes", Post(Repeat(family, 121)), false},
        {"a link facet on its bytes", with(Post(text), [&](auto& r) { r["facets"] = link(8, 26); }), true},
        {"a facet splitting a character", with(Post(text), [&](auto& r) { r["facets"] = link(1, 26); }), false},
        {"a facet past the text", with(Post(text), [&](auto& r) { r["facets"] = link(8, 27); }), false},
        {"an empty facet", with(Post(text), [&](auto& r) { r["facets"] = link(8, 8); }), false},
        {"an offset zone", with(Post("x"), [](auto& r) { r["createdAt"] = "2026-12-18T06:05:27+09:00"; }), true},
        {"no zone", with(Post("x"), [](auto& r) { r["createdAt"] = "2026-12-17T21:05:27"; }), false},
        {"no such day", with(Post("x"), [](auto& r) { r["createdAt"] = "2026-02-30T21:05:27Z"; }), false},
        {"no createdAt", with(Post("x"), [](auto& r) { r.erase("createdAt"); }), false},
        {"another type", with(Post("x"), [](auto& r) { r["$type"] = "app.bsky.feed.like"; }), false},
        {"three languages",
         with(Post("x"),
              [](auto& r) {
                  r["langs"] = {"ja", "en", "ko"};
              }),
         true},
        {"four languages",
         with(Post("x"),
              [](auto& r) {
                  r["langs"] = {"ja", "en", "ko", "zh"};
              }),
         false},
        {"a picture", with(Post("x"), [&](auto& r) { r["embed"] = images(1, image); }), true},
        {"five pictures", with(Post("x"), [&](auto& r) { r["embed"] = images(5, image); }), false},
        {"a blob never uploaded", with(Post("x"), [&](auto& r) { r["embed"] = images(1, unknownBlob); }), false},
        {"a picture without alt",
         with(Post("x"),
              [&](auto& r) {
                  r["embed"] = images(1, image);
                  r["embed"]["images"][0].erase("alt");
              }),
         false},
        {"a reply",
         with(Post("x"),
              [&](auto& r) {
                  r["reply"] = {{"root", firstRef}, {"parent", firstRef}};
              }),
         true},
        {"a reply to a post never made",
         with(Post("x"),
              [&](auto& r) {
                  nlohmann::json other = firstRef;
                  other["cid"] = "bafyreiother";
                  r["reply"] = {{"root", firstRef}, {"parent", other}};
              }),
         false},
    };
    for (const auto& c : cases) {
        const FetchReply reply = Create(access, c.Record);
        EXPECT_EQ(reply.Status, c.Valid ? 200 : 400) << c.Name << ": " << reply.Body;
        if (!c.Valid) {
            EXPECT_EQ(Error(reply), "InvalidRequest") << c.Name;
        }
    }
    EXPECT_EQ(Error(Create(access, Post("x"), "did:plc:someoneelse")), "InvalidRequest");

    const auto posts = Server.BlueskyPosts();
    const auto linked = std::find_if(posts.begin(), posts.end(), [](const auto& p) { return !p.Facets.empty(); });
    ASSERT_NE(linked, posts.end());
    EXPECT_EQ(linked->Facets[0], (emulator::TBlueskyFacet{8, 26, "https://example.jp"}));
}

} // namespace

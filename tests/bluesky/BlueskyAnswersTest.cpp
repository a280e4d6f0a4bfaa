/*
 * Feeds fixed strings, headers and tokens to the functions that turn a typed address and a Bluesky
 * service's answers into typed values, and checks the JSON built for a post. No server is started
 * and the tests share no state, so their order does not matter. Input that does not fit is
 * expected to come back as an empty optional or empty fields, and the tables hold such cases next
 * to the good ones. Times are passed in or written out, so no result depends on the clock.
 */
#include "bluesky/BlueskyAnswers.h"
#include "bluesky/BlueskyAccount.h"
#include "bluesky/PostRecord.h"
#include "bluesky/TokenExpiry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

using namespace bluesky;
using namespace std::chrono;

namespace {

// A bare host gets https in front, upper case is folded and a lone trailing slash is dropped.
// Plain http or a real path gives nothing rather than a repaired address.
TEST(BlueskyServiceAddress, BlankIsTheDefaultAndOnlyHttpsCarriesThePassword)
{
    struct
    {
        const char* Typed;
        std::optional<std::string> Expected;
    } const cases[] = {
        {"", DefaultService},
        {"  ", DefaultService},
        {"pds.example.com", "https://pds.example.com"},
        {"HTTPS://PDS.Example.com/", "https://pds.example.com"},
        {"http://pds.example.com", std::nullopt},
        {"https://pds.example.com/xrpc", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServiceAddress(c.Typed), c.Expected) << c.Typed;
}

TEST(BlueskyAnswers, ReadTheDocumentsAndNothingElse)
{
    const TBlueskyError expired = ReadError(R"({"error":"ExpiredToken","message":"Token has expired"})");
    EXPECT_EQ(expired.Error, "ExpiredToken");
    EXPECT_EQ(expired.Message, "Token has expired");
    // An error that is an object instead of text, and a page that is not JSON at all, both have to
    // read as no error name.
    EXPECT_TRUE(ReadError(R"({"error":{"code":"x"}})").Error.empty());
    EXPECT_TRUE(ReadError("<html>502</html>").Error.empty());

    const std::optional<TBlueskySession> session =
        ReadSession(R"({"did":"did:plc:abc","handle":"a.example","accessJwt":"A","refreshJwt":"R","active":true})");
    ASSERT_TRUE(session);
    EXPECT_EQ(*session, (TBlueskySession{"A", "R", "did:plc:abc", "a.example"}));
    // A partial session is no session: the refresh token is absent in the first document and a
    // number in the second.
    EXPECT_FALSE(ReadSession(R"({"did":"did:plc:abc","accessJwt":"A"})"));
    EXPECT_FALSE(ReadSession(R"({"did":"did:plc:abc","accessJwt":"A","refreshJwt":7})"));

    const std::optional<nlohmann::json> blob =
        ReadBlob(R"({"blob":{"$type":"blob","ref":{"$link":"bafkreiabc"},"mimeType":"image/png","size":12}})");
    ASSERT_TRUE(blob);
    EXPECT_EQ((*blob)["ref"]["$link"], "bafkreiabc");
    // The blob is refused whole when its link is missing, its size is text or it is a bare string,
    // as it would otherwise go into a post's record as it stands.
    EXPECT_FALSE(ReadBlob(R"({"blob":{"$type":"blob","ref":{},"mimeType":"image/png","size":12}})"));
    EXPECT_FALSE(ReadBlob(R"({"blob":{"$type":"blob","ref":{"$link":"b"},"mimeType":"image/png","size":"12"}})"));
    EXPECT_FALSE(ReadBlob(R"({"blob":"bafkreiabc"})"));

    EXPECT_EQ(ReadRecordRef(R"({"uri":"at://did:plc:abc/app.bsky.feed.post/3k","cid":"bafyrei"})"),
              (TStrongRef{"at://did:plc:abc/app.bsky.feed.post/3k", "bafyrei"}));
    EXPECT_FALSE(ReadRecordRef(R"({"uri":"https://bsky.app/x","cid":"bafyrei"})"));
    EXPECT_FALSE(ReadRecordRef(R"([])"));
}

// Status and error name must both fit: ExpiredToken with a 500 is not stale, and neither is a 401
// with another name.
TEST(BlueskyAnswers, OnlyAStaleTokenIsMendedByARenewal)
{
    struct
    {
        long Status;
        const char* Error;
        bool Stale;
    } const cases[] = {
        {400, "ExpiredToken", true},    {401, "InvalidToken", true},
        {400, "InvalidRequest", false}, {401, "AuthenticationRequired", false},
        {500, "ExpiredToken", false},   {429, "RateLimitExceeded", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsStaleToken(c.Status, {c.Error, ""}), c.Stale) << c.Status << " " << c.Error;
}

TEST(BlueskyAnswers, ARateLimitWaitsUntilItsResetElseItsRetryAfter)
{
    const system_clock::time_point now = sys_days(2026y / 12 / 17) + hours(21) + milliseconds(500);
    // The cast drops the half second in `now`, as the header counts whole seconds. A reset 30
    // seconds on is therefore 29.5 seconds away, the 29500 ms of the first case.
    const long long nowSeconds = duration_cast<seconds>(now.time_since_epoch()).count();
    // Header names match in either case. A reset already past gives zero, not a negative wait, and
    // one far ahead is capped at 24 hours. An unreadable reset falls back on Retry-After, and
    // without either header there is no wait to report.
    struct
    {
        wrenpost::THttpHeaders Headers;
        std::optional<milliseconds> Wait;
    } const cases[] = {
        {{{"RateLimit-Reset", std::to_string(nowSeconds + 30)}}, milliseconds(29500)},
        {{{"ratelimit-reset", std::to_string(nowSeconds - 5)}}, milliseconds(0)},
        {{{"ratelimit-reset", "99999999999999"}}, hours(24)},
        {{{"ratelimit-reset", "soon"}, {"Retry-After", "7"}}, seconds(7)},
        {{{"Retry-After", "7"}}, seconds(7)},
        {{}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RateLimitWait(c.Headers, now), c.Wait) << (c.Headers.empty() ? "" : c.Headers[0].second);
}

// The access token's "exp", read from the middle part of a JSON web token; anything else, or a
// time that is no whole second the clock can hold, says nothing.
TEST(BlueskyTokenExpiry, IsTheTokensExpInWholeSecondsElseNothing)
{
    const std::string header = "eyJ0eXAiOiJhdCtqd3QiLCJhbGciOiJFUzI1NksifQ";
    // The outer two parts stay the same, so a case built with this differs in its claims alone.
    const auto token = [&](const std::string& claims) { return header + "." + claims + ".c2lnbmF0dXJl"; };
    // The first three cases must all give this moment: neither padding nor the URL alphabet may
    // change what is read.
    const std::optional<system_clock::time_point> at(system_clock::time_point(seconds(1700007200)));
    struct
    {
        const char* Name;
        std::string Token;
        std::optional<system_clock::time_point> Expected;
    } const cases[] = {
        {"the service's claims",
         token("eyJzY29wZSI6ImNvbS5hdHByb3RvLmFjY2VzcyIsInN1YiI6ImRpZDpwbGM6eCIsImlhdCI6MTcwMDAwMDAwMCwiZXhwIjoxNzAwMDA"
               "3MjAwfQ"),
         at},
        {"padded",
         token("eyJzY29wZSI6ImNvbS5hdHByb3RvLmFjY2VzcyIsInN1YiI6ImRpZDpwbGM6eCIsImlhdCI6MTcwMDAwMDAwMCwiZXhwIjoxNzAwMDA"
               "3MjAwfQ=="),
         at},
        {"the URL alphabet's - and _", token("eyJzdWIiOiJkaWQ6cGxjOj8-PyIsImV4cCI6MTcwMDAwNzIwMH0"), at},
        {"no exp", token("eyJzY29wZSI6ImNvbS5hdHByb3RvLmFjY2VzcyIsInN1YiI6ImRpZDpwbGM6eCJ9"), std::nullopt},
        {"exp as text", token("eyJleHAiOiIxNzAwMDA3MjAwIn0"), std::nullopt},
        {"exp past what the clock holds", token("eyJleHAiOjk5OTk5OTk5OTk5fQ"), std::nullopt},
        {"exp with a fraction", token("eyJleHAiOjE3MDAwMDcyMDAuNX0"), std::nullopt},
        {"exp below zero", token("eyJleHAiOi01fQ"), std::nullopt},
        {"claims not an object", token("WzE3MDAwMDcyMDBd"), std::nullopt},
        {"the standard alphabet's +", token("eyJzdWIiOiJkaWQ6cGxjOj8+PyIsImV4cCI6MTcwMDAwNzIwMH0"), std::nullopt},
        {"not Base64", token("eyJleHAi*OjE3MDAwMDcyMDB9"), std::nullopt},
        {"a lone character over", token("eyJleHAiOjE3MDAwMDcyMDB9A"), std::nullopt},
        {"two parts", header + ".eyJleHAiOjE3MDAwMDcyMDB9", std::nullopt},
        {"four parts", token("eyJleHAiOjE3MDAwMDcyMDB9") + ".x", std::nullopt},
        {"an opaque token", "access.0123456789abcdef", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TokenExpiry(c.Token), c.Expected) << c.Name;
}

TEST(BlueskyPostRecord, CarriesTheTextItsLinksThePictureAndTheThread)
{
    TPostRecord post;
    post.Text = "続報 https://example.jp";
    // The range counts UTF-8 bytes, not characters: two kanji of 3 bytes and a space make 7, and
    // the 18 bytes of the link end at 25.
    post.Facets = {{7, 25, "https://example.jp"}};
    post.Image = nlohmann::json{{"$type", "blob"}, {"ref", {{"$link", "bafkreiabc"}}}, {"size", 3}};
    post.AltText = "震央地図";
    post.ReplyParent = TStrongRef{"at://d/app.bsky.feed.post/2", "c2"};
    post.CreatedAt = sys_days(2026y / 12 / 17) + hours(21) + minutes(5) + seconds(27) + milliseconds(123);
    nlohmann::json json = PostRecordJson(post);
    EXPECT_EQ(json["$type"], "app.bsky.feed.post");
    EXPECT_EQ(json["createdAt"], "2026-12-17T21:05:27.123Z");
    EXPECT_EQ(json["langs"], nlohmann::json({"ja"}));
    EXPECT_EQ(json["facets"][0]["index"]["byteStart"], 7);
    EXPECT_EQ(json["facets"][0]["index"]["byteEnd"], 25);
    EXPECT_EQ(json["facets"][0]["features"][0]["$type"], "app.bsky.richtext.facet#link");
    EXPECT_EQ(json["embed"]["images"][0]["alt"], "震央地図");
    EXPECT_EQ(json["embed"]["images"][0]["image"], *post.Image);
    // A reply to the thread's first post: it is the root as well as the parent.
    EXPECT_EQ(json["reply"]["root"], json["reply"]["parent"]);

    // With a root of its own the reply no longer takes the parent for both: the root is now the
    // first post, the parent still the second.
    post.ReplyRoot = TStrongRef{"at://d/app.bsky.feed.post/1", "c1"};
    post.Facets.clear();
    post.Image.reset();
    json = PostRecordJson(post);
    EXPECT_EQ(json["reply"]["root"]["uri"], "at://d/app.bsky.feed.post/1");
    EXPECT_EQ(json["reply"]["parent"]["cid"], "c2");
    // Without links or a picture the keys are left out altogether, not written as an empty list or
    // null.
    EXPECT_FALSE(json.contains("facets"));
    EXPECT_FALSE(json.contains("embed"));
}

} // namespace

// /2/tweets and /2/users/me: bearer check, body validation, created tweets with their rate-limit
// headers, media that must be complete, and the refusals the endpoint can be told to give.
#include "ApiTestServer.h"

#include <chrono>

using emulatortest::FetchReply;
using emulatortest::HeaderValue;

namespace {

// The tests compare these bodies as whole strings, so member order matters; "detail" comes last
// here, but first or second in the two below.
const std::string Unauthorized =
    R"({"title":"Unauthorized","type":"about:blank","status":401,"detail":"Unauthorized"})";
const std::string Duplicate = R"({"detail":"You are not allowed to create a Tweet with duplicate content.",)"
                              R"("type":"about:blank","title":"Forbidden","status":403})";
const std::string TooMany =
    R"({"title":"Too Many Requests","detail":"Too Many Requests","type":"about:blank","status":429})";

// Whole seconds since the epoch, rounded down, the same unit as the reset headers it is compared
// with.
long long UnixNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Adds nothing to the base fixture; it only gives these tests a suite name of their own.
class TweetEndpointTest : public emulatortest::ApiServerTest
{
};

TEST_F(TweetEndpointTest, PostCreatesTheTweetAndCountsTheLimitsDown)
{
    // Line break, quotation mark and Japanese text, as the client writes them.
    const std::string text = "\xE7\xB7\x8A\xE6\x80\xA5\\n\\\"EEW\\\" / M6.1";
    // The text already holds JSON escapes (a backslash with n, a backslash with a quotation mark),
    // so it can be pasted between the quotation marks as it stands. The parsed answer must hold
    // the decoded characters instead.
    const std::string body = R"({"text":")" + text + R"("})";
    const FetchReply first = PostTweet(body, Bearer);
    ASSERT_EQ(first.Status, 201) << first.Body;
    const auto json = nlohmann::json::parse(first.Body);
    const std::string id = json["data"]["id"];
    EXPECT_EQ(json["data"]["text"], "\xE7\xB7\x8A\xE6\x80\xA5\n\"EEW\" / M6.1");
    EXPECT_EQ(json["data"]["edit_history_tweet_ids"], nlohmann::json::array({id}));
    // Searched in the raw body, because parsing would turn an escape and plain UTF-8 into the same
    // string.
    EXPECT_EQ(first.Body.find("\\u"), std::string::npos) << "text comes back as UTF-8, not escapes";

    const FetchReply second = PostTweet(R"({"text":"again"})", Bearer);
    ASSERT_EQ(second.Status, 201);
    EXPECT_NE(nlohmann::json::parse(second.Body)["data"]["id"], id);

    const std::vector<std::pair<std::string, std::string>> counts = {{"x-rate-limit-limit", "200"},
                                                                     {"x-app-limit-24hour-limit", "17"}};
    for (const auto& [name, value] : counts) {
        EXPECT_EQ(HeaderValue(first.Headers, name), value);
        EXPECT_EQ(HeaderValue(second.Headers, name), value);
    }
    // Each accepted post takes one from both windows: 200 goes to 199 and 198, 17 to 16 and 15.
    EXPECT_EQ(HeaderValue(first.Headers, "x-rate-limit-remaining"), "199");
    EXPECT_EQ(HeaderValue(second.Headers, "x-rate-limit-remaining"), "198");
    EXPECT_EQ(HeaderValue(first.Headers, "x-app-limit-24hour-remaining"), "16");
    EXPECT_EQ(HeaderValue(second.Headers, "x-app-limit-24hour-remaining"), "15");
    for (const char* reset : {"x-rate-limit-reset", "x-app-limit-24hour-reset"}) {
        // The current time is read after the answer, so even the day's reset cannot lie more than
        // 24 hours ahead of it.
        const long long when = std::stoll(HeaderValue(second.Headers, reset));
        EXPECT_GT(when, UnixNow()) << reset;
        EXPECT_LE(when, UnixNow() + 24 * 3600) << reset;
    }
    // The day must end after the endpoint's shorter window, which would catch the two reset values
    // being swapped.
    EXPECT_GT(std::stoll(HeaderValue(second.Headers, "x-app-limit-24hour-reset")),
              std::stoll(HeaderValue(second.Headers, "x-rate-limit-reset")));

    const auto tweets = Server.Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0].Id, id);
    // The stored body is the request byte for byte, escapes included, while Text holds the decoded
    // string.
    EXPECT_EQ(tweets[0].Body, body);
    EXPECT_TRUE(tweets[0].MediaIds.empty());
    EXPECT_EQ(tweets[1].Text, "again");
}

TEST_F(TweetEndpointTest, MediaMustBeCompleteAndThroughItsProcessing)
{
    // With the default settings an upload needs no processing, so its id can be attached straight
    // away.
    const std::string done = UploadComplete("finished");
    const FetchReply posted = PostTweet(R"({"text":"map","media":{"media_ids":[")" + done + R"("]}})", Bearer);
    ASSERT_EQ(posted.Status, 201) << posted.Body;
    ASSERT_EQ(Server.Tweets().size(), 1u);
    EXPECT_EQ(Server.Tweets()[0].MediaIds, std::vector<std::string>{done});

    const std::string header = emulatortest::OAuth1Header(UploadSigning());
    // This upload is begun and never completed, so its id exists but must not be accepted in a
    // tweet.
    const std::string open = Init(4, header);
    emulator::TApiSettings pending;
    pending.Processing = {{"pending", 1}, {"succeeded", std::nullopt}};
    // The processing states have to be set before the next upload, which is meant to be still
    // pending when it is first attached.
    EnableApi(pending);
    const std::string processing = UploadComplete("video");
    // An upload only begun, one still processing and an id that was never issued all get the same
    // 400 and message, so the client cannot tell them apart from the answer.
    for (const std::string& id : {open, processing, std::string("1602300000000000999")}) {
        const FetchReply refused = PostTweet(R"({"text":"map","media":{"media_ids":[")" + id + R"("]}})", Bearer);
        EXPECT_EQ(refused.Status, 400) << id;
        EXPECT_NE(refused.Body.find("Your media IDs are invalid."), std::string::npos);
    }
    // The id that was refused in the loop is accepted after this status query, which shows that
    // the refusal did not use the upload up.
    ASSERT_EQ(Status(processing).Status, 200);
    EXPECT_EQ(PostTweet(R"({"text":"map","media":{"media_ids":[")" + processing + R"("]}})", Bearer).Status, 201);
}

TEST_F(TweetEndpointTest, InvalidBodiesAreRefusedWithTheServiceError)
{
    // Each entry pairs a label for the failure message with a body. Several are well-formed JSON
    // and fail only on type or content, such as a media id given as a number instead of a string.
    // In the last one 0xE7 opens a three-byte UTF-8 sequence that the closing quotation mark cuts
    // off after two bytes.
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"empty", ""},
        {"not JSON", "text=hello"},
        {"an array", R"(["hello"])"},
        {"no text", R"({"media":null})"},
        {"text not a string", R"({"text":5})"},
        {"empty text without media", R"({"text":""})"},
        {"unknown member", R"({"text":"a","reply":{}})"},
        {"media without ids", R"({"text":"a","media":{}})"},
        {"empty id list", R"({"text":"a","media":{"media_ids":[]}})"},
        {"id as a number", R"({"text":"a","media":{"media_ids":[1602300000000000001]}})"},
        {"ill-formed UTF-8", "{\"text\":\"\xE7\xB7\"}"},
    };
    for (const auto& [why, body] : bodies) {
        const FetchReply reply = PostTweet(body, Bearer);
        EXPECT_EQ(reply.Status, 400) << why;
        const auto json = nlohmann::json::parse(reply.Body, nullptr, false);
        EXPECT_EQ(json.value("title", ""), "Invalid Request") << why;
    }
    // None of the refused bodies may leave a tweet behind.
    EXPECT_TRUE(Server.Tweets().empty());
}

TEST_F(TweetEndpointTest, BearerIsRequiredForPostsAndTheAccount)
{
    // No header, an empty token, a token that was never issued, and a token sent under the OAuth
    // scheme instead of Bearer; all four must get the same answer.
    const std::vector<std::vector<std::string>> headers = {
        {},
        {"Authorization: Bearer "},
        {"Authorization: Bearer not-issued"},
        {"Authorization: OAuth oauth_token=\"" + Token + "\""},
    };
    for (const auto& header : headers) {
        // Works on a copy so that the content type goes with the POST only and the GET below sends
        // the headers as listed.
        std::vector<std::string> post = header;
        post.push_back("Content-Type: application/json");
        const FetchReply tweet = Send("POST", "/2/tweets", post, R"({"text":"a"})");
        EXPECT_EQ(tweet.Status, 401);
        EXPECT_EQ(tweet.Body, Unauthorized);
        const FetchReply me = Send("GET", "/2/users/me", header);
        EXPECT_EQ(me.Status, 401);
        EXPECT_EQ(me.Body, Unauthorized);
    }
    EXPECT_TRUE(Server.Tweets().empty());
}

TEST_F(TweetEndpointTest, RefusalsForTheNextPostOrEveryPost)
{
    const std::string body = R"({"text":"same"})";
    // The same body is refused once and then accepted, so a told refusal neither outlasts one post
    // nor records the text as posted; otherwise the second attempt would be a real duplicate.
    Server.RefuseNextPost(emulator::TPostRefusal::Duplicate);
    const FetchReply duplicate = PostTweet(body, Bearer);
    EXPECT_EQ(duplicate.Status, 403);
    EXPECT_EQ(duplicate.Body, Duplicate);
    EXPECT_FALSE(HeaderValue(duplicate.Headers, "x-rate-limit-remaining").empty());
    EXPECT_EQ(PostTweet(body, Bearer).Status, 201) << "only the next post";

    // Stays in force until it is set back to None below, hence the two posts in the loop. Their
    // text has already been posted, so getting 429 and not 403 shows that the told refusal comes
    // before the duplicate check.
    Server.RefuseEveryPost(emulator::TPostRefusal::TooManyRequests);
    for (int i = 0; i < 2; ++i) {
        const FetchReply limited = PostTweet(body, Bearer);
        EXPECT_EQ(limited.Status, 429);
        EXPECT_EQ(limited.Body, TooMany);
    }
    Server.RefuseEveryPost(emulator::TPostRefusal::None);
    // Needs a new text, since the first one now belongs to a stored tweet. Two accepted posts out
    // of 17 leave 15; the three refusals in between are not counted.
    const FetchReply again = PostTweet(R"({"text":"another"})", Bearer);
    EXPECT_EQ(again.Status, 201);
    EXPECT_EQ(HeaderValue(again.Headers, "x-app-limit-24hour-remaining"), "15") << "refused posts are not counted";
    EXPECT_EQ(Server.Tweets().size(), 2u);

    // The same text again from the account is a duplicate, as on the service.
    const FetchReply repeated = PostTweet(body, Bearer);
    EXPECT_EQ(repeated.Status, 403);
    EXPECT_EQ(repeated.Body, Duplicate);
    EXPECT_EQ(Server.Tweets().size(), 2u);
}

TEST_F(TweetEndpointTest, AccountQueryAnswersWithTheAuthorisedUser)
{
    const FetchReply me =
        Send("GET", "/2/users/me", {"Authorization: Bearer " + Bearer, "Content-Type: application/json"});
    ASSERT_EQ(me.Status, 200);
    // The id and username are those set in TestSettings. The whole body is compared, so an extra
    // member would fail the test.
    EXPECT_EQ(me.Body, R"({"data":{"id":"42","name":"Wrenpost Tester","username":"tester"}})");
}

} // namespace

namespace {

// The string "12345" is refused because no tweet here has that id, and the number 12345 because
// the id must be a string. Neither is stored, so only the first tweet and its reply remain, and a
// tweet that answers nothing has an empty InReplyTo.
TEST_F(TweetEndpointTest, ARepliesOnlyToATweetItCreated)
{
    const FetchReply first = PostTweet(R"({"text":"first"})", Bearer);
    ASSERT_EQ(first.Status, 201);
    const std::string id = nlohmann::json::parse(first.Body)["data"]["id"];
    const FetchReply reply = PostTweet(R"({"text":"second","reply":{"in_reply_to_tweet_id":")" + id + "\"}}", Bearer);
    EXPECT_EQ(reply.Status, 201) << reply.Body;
    EXPECT_EQ(PostTweet(R"({"text":"third","reply":{"in_reply_to_tweet_id":"12345"}})", Bearer).Status, 400);
    EXPECT_EQ(PostTweet(R"({"text":"fourth","reply":{"in_reply_to_tweet_id":12345}})", Bearer).Status, 400);
    const auto tweets = Server.Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0].InReplyTo, "");
    EXPECT_EQ(tweets[1].InReplyTo, id);
}

} // namespace

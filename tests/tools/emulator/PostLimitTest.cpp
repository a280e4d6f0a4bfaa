// The posting limits of /2/tweets: the endpoint's 15 minutes and the day, each per user, and the
// application's day shared by its users; a spent one refuses with 429, and refusals spend nothing.
#include "ApiTestServer.h"

#include <atomic>
#include <chrono>

using emulatortest::FetchReply;
using emulatortest::HeaderValue;

namespace {

// Compared with the whole body, so the order of the members and the missing spaces count as well.
const std::string TooMany =
    R"({"title":"Too Many Requests","detail":"Too Many Requests","type":"about:blank","status":429})";
// Each prefix becomes a header name once "limit", "remaining" or "reset" is appended.
const char* const WindowPrefixes[] = {"x-rate-limit-", "x-app-limit-24hour-", "x-user-limit-24hour-"};

// What is left of the endpoint's window, the application's day and the user's day.
struct TLeft
{
    int Endpoint, App, User;
    bool operator==(const TLeft&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it a TLeft would show up as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const TLeft& left)
{
    return out << "{" << left.Endpoint << ", " << left.App << ", " << left.User << "}";
}

// A missing header reads as -1, which no expectation here uses, so an absent header cannot pass
// for a spent window with 0 left. A value that does not start with a number makes std::stoi throw
// and fails the test.
TLeft LeftIn(const FetchReply& reply)
{
    auto number = [&](const std::string& name) {
        const std::string value = HeaderValue(reply.Headers, name);
        return value.empty() ? -1 : std::stoi(value);
    };
    return {number("x-rate-limit-remaining"), number("x-app-limit-24hour-remaining"),
            number("x-user-limit-24hour-remaining")};
}

class PostLimitTest : public emulatortest::ApiServerTest
{
protected:
    // The arguments come in the order of TLeft's fields, so Limits(2, 10, 10) reads as {1, 9, 9}
    // after one accepted post.
    static emulator::TApiSettings Limits(int endpoint, int app, int user)
    {
        emulator::TApiSettings settings;
        settings.PostLimit = endpoint;
        settings.DailyPostLimit = app;
        settings.UserDailyPostLimit = user;
        return settings;
    }

    // The text goes into the JSON without escaping, so callers must not pass quotation marks,
    // backslashes or control characters that are not already escaped.
    FetchReply PostText(const std::string& text, const std::string& bearer)
    {
        return PostTweet(R"({"text":")" + text + R"("})", bearer);
    }

    // A bearer token of another account of the same application.
    std::string SecondUsersBearer()
    {
        emulator::TOAuthUser second;
        second.Id = "77";
        second.ScreenName = "second";
        second.Name = "Second Tester";
        // The account has to be switched before the token is requested. Tokens handed out earlier
        // keep their own account, so a test can go on posting with Bearer as the first user.
        Server.SignInAs(second);
        return BearerToken();
    }
};

// Only the first of the three posts is accepted. It takes one from 200, 17 and 17, and the invalid
// and the duplicate post after it must still report {199, 16, 16}.
TEST_F(PostLimitTest, EveryAnswerCarriesTheThreeWindowsWithTheServicesDefaults)
{
    const FetchReply posted = PostText("first", Bearer);
    const FetchReply invalid = PostTweet(R"({"text":5})", Bearer);
    const FetchReply duplicate = PostText("first", Bearer);
    ASSERT_EQ(posted.Status, 201);
    ASSERT_EQ(invalid.Status, 400);
    ASSERT_EQ(duplicate.Status, 403);
    const std::pair<const char*, const char*> limits[] = {
        {"x-rate-limit-limit", "200"}, {"x-app-limit-24hour-limit", "17"}, {"x-user-limit-24hour-limit", "17"}};
    for (const FetchReply* reply : {&posted, &invalid, &duplicate}) {
        SCOPED_TRACE(reply->Status);
        for (const auto& [name, value] : limits)
            EXPECT_EQ(HeaderValue(reply->Headers, name), value) << name;
        EXPECT_EQ(LeftIn(*reply), (TLeft{199, 16, 16}));
        // The reset times must equal those of the first answer: a window is fixed when it starts
        // and later requests do not push its end back.
        for (const char* prefix : WindowPrefixes)
            EXPECT_EQ(HeaderValue(reply->Headers, prefix + std::string("reset")),
                      HeaderValue(posted.Headers, prefix + std::string("reset")));
    }
    // The clock is read after the answers have arrived, so a window opened by the first post
    // cannot end later than now plus its length. The user's reset must also lie more than 15
    // minutes ahead, which tells the day from the endpoint's window.
    const long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const long long endpointReset = std::stoll(HeaderValue(posted.Headers, "x-rate-limit-reset"));
    const long long userReset = std::stoll(HeaderValue(posted.Headers, "x-user-limit-24hour-reset"));
    EXPECT_GT(endpointReset, now);
    EXPECT_LE(endpointReset, now + 15 * 60);
    EXPECT_GT(userReset, now + 15 * 60);
    EXPECT_LE(userReset, now + 24 * 3600);
}

TEST_F(PostLimitTest, ASpentWindowRefusesWithTheServicesAnswerAndSpendsNothing)
{
    struct Case
    {
        const char* Name;
        emulator::TApiSettings Settings;
        int Posts; // taken before the refusal
        TLeft LeftWhenRefused;
    };
    // In each case one limit is smaller than the other two and runs out first, while the others
    // show their limit less the accepted posts. For the application's day, 3 posts against 10, 3
    // and 10 leave {7, 0, 7}.
    const Case cases[] = {
        {"the endpoint's 15 minutes", Limits(2, 10, 10), 2, {0, 8, 8}},
        {"the application's day", Limits(10, 3, 10), 3, {7, 0, 7}},
        {"the user's day", Limits(10, 10, 1), 1, {9, 9, 0}},
    };
    // Counts on through all cases so that no text repeats; a repeated text could be answered with
    // 403 as a duplicate instead of the expected 201 or 429.
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case relies on this call to start with full windows and no stored tweets, since the
        // size check at the end expects the posts of this case alone. Bearer stays valid across
        // it.
        EnableApi(c.Settings);
        FetchReply last;
        for (int i = 0; i < c.Posts; ++i) {
            last = PostText("post " + std::to_string(++sent), Bearer);
            ASSERT_EQ(last.Status, 201) << last.Body;
        }
        // The second attempt shows that the first refusal took nothing from the windows and left
        // their reset times where they were.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const FetchReply refused = PostText("refused " + std::to_string(++sent), Bearer);
            EXPECT_EQ(refused.Status, 429);
            EXPECT_EQ(refused.Body, TooMany);
            EXPECT_EQ(HeaderValue(refused.Headers, "Content-Type"), "application/json;charset=utf-8");
            EXPECT_EQ(LeftIn(refused), c.LeftWhenRefused);
            for (const char* prefix : WindowPrefixes)
                for (const char* field : {"limit", "reset"})
                    EXPECT_EQ(HeaderValue(refused.Headers, prefix + std::string(field)),
                              HeaderValue(last.Headers, prefix + std::string(field)))
                        << prefix << field;
        }
        EXPECT_EQ(Server.Tweets().size(), static_cast<std::size_t>(c.Posts));
    }
}

TEST_F(PostLimitTest, EachUserHasADayOfItsOwnUntilTheApplicationsDayIsSpent)
{
    // The user's day of 3 is the first to run out: three posts leave 97 of the endpoint's 100, 2
    // of the application's 5 and 0 for the user, and the fourth is refused.
    EnableApi(Limits(100, 5, 3));
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(PostText("first user " + std::to_string(i), Bearer).Status, 201);
    const FetchReply firstSpent = PostText("first user 4", Bearer);
    EXPECT_EQ(firstSpent.Status, 429);
    EXPECT_EQ(LeftIn(firstSpent), (TLeft{97, 2, 0}));

    const std::string second = SecondUsersBearer();
    const FetchReply me = Send("GET", "/2/users/me", {"Authorization: Bearer " + second});
    EXPECT_EQ(me.Body, R"({"data":{"id":"77","name":"Second Tester","username":"second"}})");
    // Its own windows start full; the application's day goes on counting.
    const FetchReply secondFirst = PostText("second user 1", second);
    EXPECT_EQ(secondFirst.Status, 201);
    EXPECT_EQ(LeftIn(secondFirst), (TLeft{99, 1, 2}));
    EXPECT_EQ(PostText("second user 2", second).Status, 201);
    // The first user's three posts and the second user's two have used up the application's 5, so
    // this one is refused although the second user's own day still has 1 left.
    const FetchReply appSpent = PostText("second user 3", second);
    EXPECT_EQ(appSpent.Status, 429);
    EXPECT_EQ(appSpent.Body, TooMany);
    EXPECT_EQ(LeftIn(appSpent), (TLeft{98, 0, 1}));
    // Back on the first account the endpoint's count is still 97, untouched by the second user's
    // posts, while the application's day now shows 0 here too.
    EXPECT_EQ(LeftIn(PostText("first user 5", Bearer)), (TLeft{97, 0, 0}));

    // A text is a duplicate only for the account that posted it.
    EnableApi(Limits(100, 5, 3));
    EXPECT_EQ(PostText("shared text", Bearer).Status, 201);
    EXPECT_EQ(PostText("shared text", second).Status, 201);
    const auto tweets = Server.Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0].UserId, "42");
    EXPECT_EQ(tweets[1].UserId, "77");
}

TEST_F(PostLimitTest, RefusalsSpendNothingAndAToldRefusalComesFirst)
{
    EnableApi(Limits(2, 10, 10));
    const FetchReply first = PostText("first", Bearer);
    ASSERT_EQ(first.Status, 201);
    // Needed before the table is built: the "taken" step replies to this tweet, and a reply to an
    // id that was never created is answered with 400.
    const std::string firstId = nlohmann::json::parse(first.Body)["data"]["id"];
    struct Step
    {
        const char* Name;
        emulator::TPostRefusal Told;
        std::string Body;
        int Status;
        TLeft Left;
    };
    using emulator::TPostRefusal;
    // The steps share one server state, so their order matters. One of the endpoint's 2 posts is
    // gone at the start, and {1, 9, 9} holds through every refusal until "taken" uses the last one
    // and leaves {0, 8, 8}. A told duplicate then gets 403 although the window is spent, and the
    // next ordinary post gets 429 again.
    const Step steps[] = {
        {"told duplicate", TPostRefusal::Duplicate, R"({"text":"a"})", 403, {1, 9, 9}},
        {"told too many", TPostRefusal::TooManyRequests, R"({"text":"a"})", 429, {1, 9, 9}},
        {"invalid body", TPostRefusal::None, R"({"text":5})", 400, {1, 9, 9}},
        {"same text again", TPostRefusal::None, R"({"text":"first"})", 403, {1, 9, 9}},
        {"reply to no tweet",
         TPostRefusal::None,
         R"({"text":"a","reply":{"in_reply_to_tweet_id":"5"}})",
         400,
         {1, 9, 9}},
        {"taken",
         TPostRefusal::None,
         R"({"text":"a","reply":{"in_reply_to_tweet_id":")" + firstId + "\"}}",
         201,
         {0, 8, 8}},
        {"spent", TPostRefusal::None, R"({"text":"b"})", 429, {0, 8, 8}},
        {"told duplicate while spent", TPostRefusal::Duplicate, R"({"text":"b"})", 403, {0, 8, 8}},
        {"still spent", TPostRefusal::None, R"({"text":"b"})", 429, {0, 8, 8}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Name);
        // A told refusal applies to one post only, so a step without one is judged by its body and
        // the windows alone.
        if (step.Told != TPostRefusal::None)
            Server.RefuseNextPost(step.Told);
        const FetchReply reply = PostTweet(step.Body, Bearer);
        EXPECT_EQ(reply.Status, step.Status) << reply.Body;
        EXPECT_EQ(LeftIn(reply), step.Left);
    }
    EXPECT_EQ(Server.Tweets().size(), 2u);
}

TEST_F(PostLimitTest, EachWindowStartsAgainWhenItsTimeHasPassed)
{
    // Static storage lets the clock lambda read the offset without a capture, and the atomic
    // allows that from another thread. The value outlives the test, so it is set back to 0 for a
    // repeated run.
    static std::atomic<long long> offsetSeconds{0};
    offsetSeconds = 0;
    emulator::TApiSettings settings = Limits(1, 2, 2);
    settings.Clock = [] { return std::chrono::system_clock::now() + std::chrono::seconds(offsetSeconds.load()); };
    EnableApi(settings);
    struct Step
    {
        long long At; // seconds after the first post
        int Status;
        TLeft Left;
    };
    // At 14 minutes the endpoint's single post is still spent. One second past 15 minutes it is
    // back, and the second post uses up both days. At 31 minutes the endpoint's window has started
    // again and shows 1, yet the post is refused because the days are spent. One second past 24
    // hours all three are full again, and the post leaves {0, 1, 1}.
    const Step steps[] = {
        {0, 201, {0, 1, 1}},       {14 * 60, 429, {0, 1, 1}},       {15 * 60 + 1, 201, {0, 0, 0}},
        {31 * 60, 429, {1, 0, 0}}, {24 * 3600 + 1, 201, {0, 1, 1}},
    };
    int sent = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.At);
        offsetSeconds = step.At;
        const FetchReply reply = PostText("post " + std::to_string(++sent), Bearer);
        EXPECT_EQ(reply.Status, step.Status) << reply.Body;
        EXPECT_EQ(LeftIn(reply), step.Left);
    }
}

} // namespace

// The opt-in retry policy of a post against a service that fails: sent again while the report is
// worth posting, never past the caller's deadline, and never twice once the service took it.
#include "PostingFixture.h"
#include "UiThread.h"

using emulator::TFault;

namespace {

class PostRetryTest : public AuthorizedClientSuite
{
protected:
    struct Result
    {
        std::optional<std::string> Text;
        TPostOutcome Outcome;
    };

    Result PostWithRetry(const std::string& text, std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        UiThread ui;
        Result result;
        Client.SetPostOutcomeEvent([&result](const TPostOutcome& outcome) { result.Outcome = outcome; });
        Client.PostTweet(text, "", false,
                         MakeResultEvent([&result](const std::string& answer, bool) { result.Text = answer; }),
                         TPostRetry{3, std::chrono::steady_clock::now() + deadline});
        EXPECT_TRUE(WaitForWorkers(Client));
        return result;
    }

    static std::size_t TweetsNamed(const std::string& text)
    {
        const auto tweets = Server->Tweets();
        return static_cast<std::size_t>(
            std::count_if(tweets.begin(), tweets.end(), [&](const auto& t) { return t.Text == text; }));
    }

    static TFault Failing(int status, int count, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        return TFault{TFault::Kind::Status, status, 0, count, std::move(headers)};
    }
};

TEST_F(PostRetryTest, FailedAttemptsAreSentAgainUntilTheServiceTakesTheTweetOnce)
{
    const auto soon =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(SystemNow().time_since_epoch()).count() + 1);
    struct Case
    {
        const char* Name;
        TFault First;
        int Attempts;
    };
    const Case cases[] = {
        {"503 once", Failing(503, 1), 2},
        {"500 twice", Failing(500, 2), 3},
        {"429 with a near reset", Failing(429, 1, {{"x-rate-limit-reset", soon}}), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->ClearRequests();
        Server->InjectFault("/2/tweets", c.First);
        const Result result = PostWithRetry(c.Name);
        EXPECT_EQ(result.Outcome.Attempts, c.Attempts);
        EXPECT_EQ(result.Outcome.HttpStatus, 201);
        EXPECT_TRUE(result.Outcome.Posted);
        ASSERT_TRUE(result.Text.has_value());
        EXPECT_NE(result.Text->find("\"data\":{\"id\":"), std::string::npos) << *result.Text;
        EXPECT_EQ(TweetsNamed(c.Name), 1u);
        EXPECT_EQ(RequestsTo("/2/tweets").size(), static_cast<std::size_t>(c.Attempts));
    }
}

TEST_F(PostRetryTest, AttemptsEndAtThreeOrAtTheDeadlineAndSayWhy)
{
    struct Case
    {
        const char* Name;
        TFault Faults;
        std::chrono::seconds Deadline;
        int Requests;
        const char* Logged;
    };
    const auto farReset =
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(SystemNow().time_since_epoch()).count() + 3600);
    const Case cases[] = {
        {"503 every time", Failing(503, 5), std::chrono::seconds(30), 3, "gave up after 3 attempts, last status 503"},
        {"no time for the back-off", Failing(503, 5), std::chrono::seconds(1), 1,
         "past its deadline after 1 attempt, last status 503"},
        {"429 resetting after the deadline", Failing(429, 5, {{"x-rate-limit-reset", farReset}}),
         std::chrono::seconds(30), 1, "past its deadline after 1 attempt, last status 429"},
        {"a refusal is final", Failing(400, 1), std::chrono::seconds(30), 1,
         "gave up after 1 attempt, last status 400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->ClearRequests();
        Server->ClearFaults();
        Log.Errors.clear();
        Server->InjectFault("/2/tweets", c.Faults);
        const Result result = PostWithRetry(c.Name, c.Deadline);
        EXPECT_FALSE(result.Outcome.Posted);
        EXPECT_EQ(RequestsTo("/2/tweets").size(), static_cast<std::size_t>(c.Requests));
        EXPECT_EQ(TweetsNamed(c.Name), 0u);
        EXPECT_EQ(Log.Errors, std::vector<std::string>{std::string("TWrenpost2.PostTweet:") + c.Logged});
    }
}

TEST_F(PostRetryTest, AStalledAttemptIsCutOffAndSentAgain)
{
    HttpTimeouts().IdleSeconds = 1;
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::Stall, 0, 0, 1, {}});
    const Result result = PostWithRetry("after a stall");
    EXPECT_TRUE(result.Outcome.Posted);
    EXPECT_EQ(result.Outcome.Attempts, 2);
    EXPECT_EQ(TweetsNamed("after a stall"), 1u);

    // A stall that outlasts the deadline: cut off there, nothing left for another attempt.
    HttpTimeouts().IdleSeconds = 60;
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::Stall, 0, 0, 5, {}});
    const auto start = std::chrono::steady_clock::now();
    const Result late = PostWithRetry("stalled past the deadline", std::chrono::seconds(2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(late.Outcome.Posted);
    EXPECT_EQ(late.Outcome.HttpStatus, 0);
    // One error line for the lost post, with the last failure's own words.
    ASSERT_EQ(Log.Errors.size(), 1u);
    EXPECT_EQ(Log.Errors[0].rfind("TWrenpost2.PostTweet:past its deadline after 1 attempt, last status 0 (", 0), 0u)
        << Log.Errors[0];
}

TEST_F(PostRetryTest, ALostAnswerIsSentAgainAndTheServicesDuplicateCountsAsPosted)
{
    // A reset of the kept connection before the service handled the post, as when the server had
    // just closed it: sent again at once on a new connection, within the same attempt.
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::Reset, 0, 0, 1, {}});
    const Result reset = PostWithRetry("after a reset");
    EXPECT_TRUE(reset.Outcome.Posted);
    EXPECT_EQ(reset.Outcome.HttpStatus, 201);
    EXPECT_EQ(reset.Outcome.Attempts, 1);
    EXPECT_EQ(TweetsNamed("after a reset"), 1u);

    // The service created the tweet but its answer broke off: the next attempt is a duplicate,
    // which counts as posted and is not sent a third time.
    Server->ClearRequests();
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::Cut, 0, 0, 1, {}});
    const Result cut = PostWithRetry("answer lost");
    EXPECT_TRUE(cut.Outcome.Posted);
    EXPECT_EQ(cut.Outcome.HttpStatus, 403);
    EXPECT_EQ(cut.Outcome.Attempts, 2);
    EXPECT_EQ(RequestsTo("/2/tweets").size(), 2u);
    EXPECT_EQ(TweetsNamed("answer lost"), 1u);
    // Posted in the end: the lost answers are information, not errors.
    EXPECT_EQ(Log.Errors, std::vector<std::string>{});
    const auto retried = std::count_if(Log.Infos.begin(), Log.Infos.end(), [](const std::string& line) {
        return line.rfind("TWrenpost2.PostTweet:attempt 1 answered 0 (", 0) == 0;
    });
    EXPECT_EQ(retried, 1); // the cut answer only
}

// The service made the tweet and dropped the kept connection before its answer; libcurl sent it
// again by itself within the attempt, and the duplicate it was answered with counts as posted
// there and then: one tweet, one attempt, no retry.
TEST_F(PostRetryTest, ADuplicateToARequestSentTwiceInOneAttemptCountsAsPosted)
{
    Server->InjectFault("/2/tweets", TFault{TFault::Kind::MadeThenReset, 0, 0, 1, {}});
    const Result result = PostWithRetry("made, then the connection dropped");
    EXPECT_TRUE(result.Outcome.Posted);
    EXPECT_EQ(result.Outcome.HttpStatus, 403);
    EXPECT_EQ(result.Outcome.Attempts, 1);
    const auto sendings = RequestsTo("/2/tweets");
    ASSERT_EQ(sendings.size(), 2u);
    EXPECT_NE(sendings[0].Connection, sendings[1].Connection);
    EXPECT_EQ(TweetsNamed("made, then the connection dropped"), 1u);
    EXPECT_EQ(Log.Errors, std::vector<std::string>{});
    const auto retried = std::count_if(Log.Infos.begin(), Log.Infos.end(), [](const std::string& line) {
        return line.rfind("TWrenpost2.PostTweet:attempt ", 0) == 0;
    });
    EXPECT_EQ(retried, 0);
}

TEST_F(PostRetryTest, ADuplicateAfterALostAttemptCountsAsPosted)
{
    Server->InjectFault("/2/tweets", Failing(503, 1));
    Server->RefuseNextPost(emulator::TPostRefusal::Duplicate); // the first attempt's fault comes before it
    const Result result = PostWithRetry("duplicate");
    EXPECT_TRUE(result.Outcome.Posted);
    EXPECT_EQ(result.Outcome.HttpStatus, 403);
    EXPECT_EQ(RequestsTo("/2/tweets").size(), 2u);
    EXPECT_TRUE(Log.Errors.empty());
}

TEST_F(PostRetryTest, ABearerTokenRefusedWith401IsRefreshedOnceAndTheTweetSentAgain)
{
    std::vector<std::string> saved;
    Client.SetSetJsonEvent_v2([&saved](const std::string& json) { saved.push_back(json); });
    Client.v2_RefreshedAt = SystemNow(); // not due by age
    Client.v2_BearerToken = "ended-early";
    const Result result = PostWithRetry("after a refresh");
    EXPECT_TRUE(result.Outcome.Posted);
    EXPECT_EQ(RequestsTo("/2/oauth2/token").size(), 1u);
    EXPECT_NE(Client.v2_BearerToken, "ended-early");
    ASSERT_EQ(saved.size(), 1u); // the new tokens reach the host like after any refresh
    EXPECT_NE(saved[0].find(Client.v2_BearerToken), std::string::npos);

    // Without the policy a 401 is delivered as it is, as before.
    Client.v2_BearerToken = "ended-early";
    UiThread ui;
    ResultProbe probe;
    Post("no policy", "", false, probe);
    EXPECT_EQ(RequestsTo("/2/oauth2/token").size(), 1u);
    ASSERT_TRUE(probe.Result.has_value());
    EXPECT_NE(probe.Result->find("401"), std::string::npos);
}

} // namespace

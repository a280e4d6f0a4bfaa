// A post's outcome tells the host the service's three posting windows as the answer's headers gave
// them, for a tweet the service took and for a post it refused with 429 because a window was spent.
#include "PostingFixture.h"
#include "UiThread.h"

namespace {

class PostLimitOutcomeTest : public AuthorizedClientSuite
{
protected:
    TPostOutcome PostAndWait(const std::string& text)
    {
        UiThread ui;
        TPostOutcome result;
        Client.SetPostOutcomeEvent([&result](const TPostOutcome& outcome) { result = outcome; });
        ResultProbe probe;
        Post(text, "", false, probe);
        return result;
    }
};

TEST_F(PostLimitOutcomeTest, TakenAndRefusedPostsCarryEveryWindowsFigures)
{
    struct Case
    {
        const char* Name;
        int Endpoint, App, User; // the limits; the one set to 1 is spent by the first post
    };
    const Case cases[] = {
        {"the endpoint's 15 minutes", 1, 5, 5},
        {"the application's day", 5, 1, 5},
        {"the user's day", 5, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        emulator::TApiSettings settings;
        settings.PostLimit = c.Endpoint;
        settings.DailyPostLimit = c.App;
        settings.UserDailyPostLimit = c.User;
        Server->EnableApi(settings);
        const std::int64_t now =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();

        const TPostOutcome taken = PostAndWait(std::string("taken: ") + c.Name);
        EXPECT_TRUE(taken.Posted);
        EXPECT_EQ(taken.HttpStatus, 201);
        const std::pair<const TRateWindow*, int> windows[] = {{&taken.RateLimits.Endpoint, c.Endpoint},
                                                              {&taken.RateLimits.App24h, c.App},
                                                              {&taken.RateLimits.User24h, c.User}};
        for (const auto& [window, limit] : windows) {
            EXPECT_EQ(window->Limit, limit);
            EXPECT_EQ(window->Remaining, limit - 1);
            ASSERT_TRUE(window->Reset.has_value());
            EXPECT_GE(*window->Reset, now);
        }
        EXPECT_GT(taken.RateLimits.User24h.Reset, taken.RateLimits.Endpoint.Reset);

        const TPostOutcome refused = PostAndWait(std::string("refused: ") + c.Name);
        EXPECT_FALSE(refused.Posted);
        EXPECT_EQ(refused.HttpStatus, 429);
        EXPECT_EQ(refused.Attempts, 1);
        EXPECT_TRUE(refused.TweetId.empty());
        // The refusal spent nothing, so it tells every figure as the taken post left it.
        EXPECT_EQ(refused.RateLimits, taken.RateLimits);
        EXPECT_EQ(refused.RateLimits.Endpoint.Remaining == 0, c.Endpoint == 1);
        EXPECT_EQ(refused.RateLimits.App24h.Remaining == 0, c.App == 1);
        EXPECT_EQ(refused.RateLimits.User24h.Remaining == 0, c.User == 1);
        EXPECT_EQ(RequestsTo("/2/tweets").size(), 2u);
        Server->ClearRequests();
    }
}

} // namespace

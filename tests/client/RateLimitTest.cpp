#include "LogCapture.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

using namespace wrenpost;

TEST(LogRateLimit, ListsMatchingHeadersInOrderWithResetAsUtc)
{
    LogCapture log;
    TWrenpost2 client(log.Host());
    client.LogRateLimit({{"date", "Mon"},
                         {"x-rate-limit-limit", " 200 "},
                         {"x-rate-limit-remaining", "199"},
                         {"x-rate-limit-reset", "1709283903"},
                         {"x-transaction-id", "abc"},
                         {"X-Rate-Limit-Limit", "5"},
                         {"x-app-limit-24hour-limit", "17"},
                         {"x-app-limit-24hour-remaining", "16"},
                         {"x-app-limit-24hour-reset", "  "}});
    EXPECT_EQ(client.RateLimit(), "x-rate-limit-limit=200\r\n"
                                  "x-rate-limit-remaining=199\r\n"
                                  "x-rate-limit-reset=2024-03-01T09:05:03.000Z\r\n"
                                  "x-app-limit-24hour-limit=17\r\n"
                                  "x-app-limit-24hour-remaining=16\r\n");
    EXPECT_EQ(client.RateLimitStr(), "16 / 17");
    EXPECT_TRUE(log.Errors.empty());
}

TEST(LogRateLimit, WithoutDailyHeadersTheCountIsBlankAndNoHeadersChangeNothing)
{
    LogCapture log;
    TWrenpost2 client(log.Host());
    client.LogRateLimit({{"x-rate-limit-limit", "200"}});
    EXPECT_EQ(client.RateLimitStr(), " / ");
    client.LogRateLimit({{"x-app-limit-24hour-limit", "17"}, {"x-app-limit-24hour-remaining", "3"}});
    client.LogRateLimit({});
    EXPECT_EQ(client.RateLimit(), "x-app-limit-24hour-limit=17\r\nx-app-limit-24hour-remaining=3\r\n");
    EXPECT_EQ(client.RateLimitStr(), "3 / 17");
}

TEST(LogRateLimit, NonNumericResetStopsAndKeepsWhatCameBefore)
{
    LogCapture log;
    TWrenpost2 client(log.Host());
    client.LogRateLimit({{"x-app-limit-24hour-limit", "17"}, {"x-app-limit-24hour-remaining", "16"}});
    client.LogRateLimit({{"x-rate-limit-limit", "200"},
                         {"x-rate-limit-reset", "soon"},
                         {"x-rate-limit-remaining", "199"},
                         {"x-app-limit-24hour-limit", "1"}});
    EXPECT_EQ(client.RateLimit(), "x-rate-limit-limit=200\r\n");
    EXPECT_EQ(client.RateLimitStr(), "16 / 17");
    ASSERT_EQ(log.Errors.size(), 1u);
    EXPECT_EQ(log.Errors[0].rfind("TWrenpost2.LogRateLimit:", 0), 0u);
}

TEST(LogRateLimit, DemoConfigurationKeepsNoDailyCountAndLogsWithItsPrefix)
{
    TLogList list;
    TWrenpost2 client(DemoHostSettings(&list));
    client.LogRateLimit({{"x-app-limit-24hour-limit", "17"}, {"x-rate-limit-reset", "99999999999999999999"}});
    EXPECT_EQ(client.RateLimit(), "x-app-limit-24hour-limit=17\r\n");
    EXPECT_EQ(client.RateLimitStr(), "");
    const auto lines = list.TakeAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("TWrenpost2.LogRateLimit: ", 0), 0u);
}

TEST(UntilRateLimitReset, WaitsUntilTheResetButNeverBeforeNowOrPastADay)
{
    using namespace std::chrono;
    const TTimePoint now = TTimePoint(seconds(1709283900)) + milliseconds(250);
    const struct
    {
        THttpHeaders Headers;
        std::optional<milliseconds> Wait;
    } cases[] = {
        {{{"X-Rate-Limit-Reset", "1709283903"}}, milliseconds(2750)},
        {{{"date", "Mon"}, {"x-rate-limit-reset", "1709283900"}}, milliseconds(0)},
        {{{"x-rate-limit-reset", "1709200000"}}, milliseconds(0)},
        {{{"x-rate-limit-reset", "1709370300"}}, hours(24) - milliseconds(250)},
        // Too far ahead or behind to count in milliseconds.
        {{{"x-rate-limit-reset", "99999999999"}}, hours(24)},
        {{{"x-rate-limit-reset", "9223372036854775807"}}, hours(24)},
        {{{"x-rate-limit-reset", "-9223372036854775808"}}, milliseconds(0)},
        {{{"x-rate-limit-reset", "99999999999999999999"}}, std::nullopt},
        {{{"x-rate-limit-reset", "soon"}}, std::nullopt},
        {{{"x-rate-limit-remaining", "0"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Headers.back().first + ": " + c.Headers.back().second);
        EXPECT_EQ(UntilRateLimitReset(c.Headers, now), c.Wait);
    }
}

TEST(ReadRateLimits, GivesEachWindowItsFiguresWhateverTheCaseAndLeavesOutWhatIsNoNumber)
{
    const TRateLimits limits = ReadRateLimits({{"X-Rate-Limit-Limit", "100"},
                                               {"x-rate-limit-remaining", " 99 "},
                                               {"x-rate-limit-reset", "1709284800"},
                                               {"x-app-limit-24hour-limit", "17"},
                                               {"x-app-limit-24hour-remaining", "soon"},
                                               {"x-user-limit-24hour-remaining", "0"},
                                               {"x-user-limit-24hour-reset", "1709370000"},
                                               {"x-user-limit-24hour-resets", "1"},
                                               {"x-transaction-id", "5"}});
    EXPECT_EQ(limits.Endpoint, (TRateWindow{100, 99, 1709284800}));
    EXPECT_EQ(limits.App24h, (TRateWindow{17, std::nullopt, std::nullopt}));
    EXPECT_EQ(limits.User24h, (TRateWindow{std::nullopt, 0, 1709370000}));
    EXPECT_FALSE(ReadRateLimits({{"date", "Mon"}, {"x-rate-limit-", "1"}}).Told());
}

TEST(ReadRateLimits, ALaterAnswerReplacesOnlyTheWindowsItTellsOf)
{
    TRateLimits kept = ReadRateLimits({{"x-rate-limit-remaining", "5"}, {"x-app-limit-24hour-remaining", "9"}});
    kept.TakeNewer(ReadRateLimits({{"x-app-limit-24hour-remaining", "8"}}));
    EXPECT_EQ(kept.Endpoint.Remaining, 5);
    EXPECT_EQ(kept.App24h.Remaining, 8);
    EXPECT_FALSE(kept.User24h.Told());
}

TEST(UntilRateLimitReset, WaitsForTheLatestSpentWindowRatherThanTheEndpointWindow)
{
    using namespace std::chrono;
    const TTimePoint now = TTimePoint(seconds(1709283900));
    // A spent day outlasts the endpoint's window: a retry at that window's reset would be refused again.
    const THttpHeaders daySpent = {{"x-rate-limit-remaining", "90"},       {"x-rate-limit-reset", "1709283960"},
                                   {"x-app-limit-24hour-remaining", "0"},  {"x-app-limit-24hour-reset", "1709287500"},
                                   {"x-user-limit-24hour-remaining", "0"}, {"x-user-limit-24hour-reset", "1709290000"}};
    EXPECT_EQ(UntilRateLimitReset(daySpent, now), seconds(6100));
    const THttpHeaders endpointSpent = {{"x-rate-limit-remaining", "0"},
                                        {"x-rate-limit-reset", "1709283960"},
                                        {"x-app-limit-24hour-remaining", "3"},
                                        {"x-app-limit-24hour-reset", "1709287500"}};
    EXPECT_EQ(UntilRateLimitReset(endpointSpent, now), seconds(60));
}

#include "LogCapture.h"
#include "TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

using namespace wrenpost;

TEST(LogRateLimit, ListsMatchingHeadersInOrderWithResetAsUtc)
{
    LogCapture log;
    TWrenpost2 client;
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
    TWrenpost2 client;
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
    TWrenpost2 client;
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
    SetLibraryConfig(TLibraryConfig::Demo);
    TLogList list;
    SetLogList(&list);
    TWrenpost2 client;
    client.LogRateLimit({{"x-app-limit-24hour-limit", "17"}, {"x-rate-limit-reset", "99999999999999999999"}});
    SetLogList(nullptr);
    SetLibraryConfig(TLibraryConfig::Posting);
    EXPECT_EQ(client.RateLimit(), "x-app-limit-24hour-limit=17\r\n");
    EXPECT_EQ(client.RateLimitStr(), "");
    const auto lines = list.TakeAll();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("TWrenpost2.LogRateLimit: ", 0), 0u);
}

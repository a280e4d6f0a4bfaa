/*
 * Checks how a wait is read from response headers, with the current time passed in so that dates
 * give exact results. Each row goes into a header list behind an unrelated entry. Results are
 * compared as optionals, because a zero wait is an answer while nullopt means none could be read.
 */
#include "wrenhttp/RetryAfter.h"

#include <gtest/gtest.h>

using namespace wrenpost;
using namespace std::chrono;

// Each form of the header against one fixed moment, seven seconds before 1994-11-06 08:49:37 UTC.
TEST(RetryAfterWait, ReadsSecondsAndEachFormOfHttpDate)
{
    const system_clock::time_point now = sys_days(1994y / November / 6) + 8h + 49min + 30s;
    struct Case
    {
        const char* Value;
        std::optional<milliseconds> Wait;
    };
    // A number too long for an integer type still counts as a wait and is held to 24 hours.
    const Case cases[] = {
        {"120", seconds(120)},
        {" 0 ", seconds(0)},
        {"Sun, 06 Nov 1994 08:49:37 GMT", seconds(7)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", seconds(7)},
        {"Sun Nov  6 08:49:37 1994", seconds(7)},
        {"Sun, 06 Nov 1994 08:49:00 GMT", seconds(0)}, // passed
        {"Mon, 07 Nov 1994 08:49:37 GMT", hours(24)},  // a day at most
        {"99999999999999999999999", hours(24)},
        {"", std::nullopt},
        {"soon", std::nullopt},
        {"-5", std::nullopt},
        {"1.5", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 PST", std::nullopt},
        {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
        {"Sun, 06 Nov 1994 08:49:37 GMT and more", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        // The lower-case name shows that header names match whatever their case.
        EXPECT_EQ(RetryAfterWait({{"Date", "x"}, {"retry-after", c.Value}}, now), c.Wait);
    }
    EXPECT_EQ(RetryAfterWait({{"x-rate-limit-reset", "784111777"}}, now), std::nullopt);
}

#include "quake/feed/ReconnectBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace tremlark::feed {
namespace {

using std::chrono::milliseconds;

TEST(ReconnectBackoffTest, AtOnceThenDoublingFromOneSecondUpToAMinute)
{
    struct TCase
    {
        double Random;
        std::vector<long long> Pauses;
    };
    const TCase cases[] = {
        // The highest draw gives the ceiling itself, the lowest half of it.
        {0.999999, {0, 999, 1999, 3999, 7999, 15999, 31999, 59999, 59999, 59999}},
        {0.0, {0, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000}},
    };
    for (const TCase& c : cases) {
        TReconnectBackoff backoff([&] { return c.Random; });
        for (std::size_t i = 0; i < c.Pauses.size(); ++i)
            EXPECT_EQ(backoff.Next().count(), c.Pauses[i]) << "try " << i << " with draw " << c.Random;
    }
}

TEST(ReconnectBackoffTest, AConnectionThatHeldStartsAgainAtOnce)
{
    TReconnectBackoff backoff([] { return 0.5; });
    for (int i = 0; i < 5; ++i)
        backoff.Next();
    backoff.Reset();
    EXPECT_EQ(backoff.Next(), milliseconds(0));
    EXPECT_EQ(backoff.Next(), milliseconds(750));
}

} // namespace
} // namespace tremlark::feed

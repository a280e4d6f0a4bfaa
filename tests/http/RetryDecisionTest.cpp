/*
 * Tests the two decisions around a request: whether and when to try again after an attempt, and
 * how long the next attempt may run. Both take the policy and the current time as arguments, so
 * the tests never sleep and compare exact durations. A policy's deadline is a moment, while the
 * tables give it as a distance from one fixed time.
 */
#include "wrenhttp/RetryDecision.h"

#include <gtest/gtest.h>

using namespace wrenpost;
using namespace std::chrono;

namespace {

const steady_clock::time_point Now{hours(1000)};

TRetryPolicy ThreeAttempts(milliseconds deadline)
{
    TRetryPolicy policy;
    policy.MaxAttempts = 3;
    policy.Deadline = Now + deadline;
    return policy;
}

} // namespace

TEST(DecideRetry, RetriesWhatIsWorthItAfterTheWaitItCalls)
{
    using V = TRetryVerdict;
    struct Case
    {
        const char* Name;
        int Attempt;
        // Zero stands for an attempt that got no answer, and is retried like a server error.
        long Status;
        THttpHeaders Headers;
        milliseconds Deadline;
        V Verdict;
        // Zero when the verdict is Final or AttemptsSpent; PastDeadline still reports the wait
        // that did not fit.
        milliseconds Wait;
    };
    // The back-off is 1 s after the first attempt and 2 s after the second. Status is judged
    // before the attempt count, so a third 400 is Final, not AttemptsSpent. A wait ending exactly
    // at the deadline is already too late, as no time would be left for the attempt.
    const Case cases[] = {
        {"no answer", 1, 0, {}, 30s, V::Again, 1s},
        {"first 503", 1, 503, {}, 30s, V::Again, 1s},
        {"second 500", 2, 500, {}, 30s, V::Again, 2s},
        {"599", 1, 599, {}, 30s, V::Again, 1s},
        {"429 without a wait", 1, 429, {}, 30s, V::Again, 1s},
        {"429 asking 5 s", 1, 429, {{"Retry-After", "5"}}, 30s, V::Again, 5s},
        {"429 asking none", 2, 429, {{"Retry-After", "0"}}, 30s, V::Again, 0s},
        {"503 asking 5 s", 1, 503, {{"Retry-After", "5"}}, 30s, V::Again, 1s}, // only 429's wait counts
        {"400", 1, 400, {}, 30s, V::Final, 0s},
        {"401", 1, 401, {}, 30s, V::Final, 0s},
        {"499", 1, 499, {}, 30s, V::Final, 0s},
        {"600", 1, 600, {}, 30s, V::Final, 0s},
        {"third 503", 3, 503, {}, 30s, V::AttemptsSpent, 0s},
        {"third 400", 3, 400, {}, 30s, V::Final, 0s},
        {"429 asking past the deadline", 1, 429, {{"Retry-After", "60"}}, 30s, V::PastDeadline, 60s},
        {"back-off past the deadline", 2, 503, {}, 1500ms, V::PastDeadline, 2s},
        {"back-off ending at the deadline", 1, 503, {}, 1s, V::PastDeadline, 1s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRetryDecision decision = DecideRetry(ThreeAttempts(c.Deadline), c.Attempt, c.Status, c.Headers, Now);
        EXPECT_EQ(decision.Verdict, c.Verdict);
        EXPECT_EQ(decision.Wait, c.Wait);
    }

    // Without a deadline the back-off goes on until the attempts are spent.
    TRetryPolicy unbounded;
    unbounded.MaxAttempts = 5;
    // Attempt 4 waits 2 s, as attempt 2 does, so the back-off does not go on doubling.
    EXPECT_EQ(DecideRetry(unbounded, 4, 502, {}, Now).Wait, 2s);
    EXPECT_EQ(DecideRetry(unbounded, 5, 502, {}, Now).Verdict, V::AttemptsSpent);
}

// A network that tells its 429 wait otherwise reads it its own way; Retry-After then counts for nothing.
TEST(DecideRetry, ANetworksOwnWaitReaderReplacesRetryAfter)
{
    TRetryPolicy policy = ThreeAttempts(30s);
    policy.ServerWait = [](const THttpHeaders& headers) -> std::optional<milliseconds> {
        for (const auto& [name, value] : headers)
            if (name == "x-wait-ms")
                return milliseconds(std::stoll(value));
        return std::nullopt;
    };
    EXPECT_EQ(DecideRetry(policy, 1, 429, {{"x-wait-ms", "2500"}, {"Retry-After", "9"}}, Now).Wait, 2500ms);
    // When the policy's reader finds nothing, the wait is the ordinary 1 s back-off, not the 9 s
    // in Retry-After.
    EXPECT_EQ(DecideRetry(policy, 1, 429, {{"Retry-After", "9"}}, Now).Wait, 1s);
}

TEST(AttemptTimeLimit, IsWhatIsLeftOfTheDeadlineCappedByTheAttemptLimit)
{
    struct Case
    {
        const char* Name;
        std::optional<milliseconds> Deadline; // from now; none: unbounded
        // Zero means no limit of its own.
        milliseconds AttemptLimit;
        // 0ms means the attempt may run without limit, whereas nullopt means no time is left to
        // start one; the two must not be confused.
        std::optional<milliseconds> Limit;
    };
    const Case cases[] = {
        {"neither", std::nullopt, 0ms, 0ms},
        {"attempt limit alone", std::nullopt, 5s, 5s},
        {"deadline alone", 10s, 0ms, 10s},
        {"attempt limit first", 10s, 5s, 5s},
        {"deadline first", 3s, 5s, 3s},
        {"deadline now", 0ms, 5s, std::nullopt},
        {"deadline passed", -1s, 0ms, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TRetryPolicy policy;
        // Left unset, the policy keeps its default of no deadline, which differs from a deadline
        // of 0ms from now.
        if (c.Deadline)
            policy.Deadline = Now + *c.Deadline;
        policy.AttemptLimit = c.AttemptLimit;
        EXPECT_EQ(AttemptTimeLimit(policy, Now), c.Limit);
    }
}

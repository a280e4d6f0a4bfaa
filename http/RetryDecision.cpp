/*
 * Decides whether a failed HTTP attempt is repeated, after what wait, and how long one attempt may
 * run. Both functions work from the policy and the time passed in, so the caller keeps the attempt
 * count and does the waiting.
 */
#include "wrenhttp/RetryDecision.h"

#include "wrenhttp/RetryAfter.h"

#include <algorithm>

namespace wrenpost {

namespace {

using namespace std::chrono;

constexpr milliseconds Backoff[] = {seconds(1), seconds(2)};

} // namespace

std::optional<milliseconds> AttemptTimeLimit(const TRetryPolicy& policy, steady_clock::time_point now)
{
    milliseconds limit{0};
    if (policy.Deadline != steady_clock::time_point::max()) {
        limit = duration_cast<milliseconds>(policy.Deadline - now);
        // A result of 0 stands for no limit, so a spent deadline must leave here. Less than one
        // millisecond left also counts as spent.
        if (limit.count() <= 0)
            return std::nullopt;
    }
    if (policy.AttemptLimit.count() > 0 && (limit.count() == 0 || policy.AttemptLimit < limit))
        limit = policy.AttemptLimit;
    return limit;
}

TRetryDecision DecideRetry(const TRetryPolicy& policy, int attempt, long status, const THttpHeaders& headers,
                           steady_clock::time_point now)
{
    if (!IsRetryableStatus(status))
        return {TRetryVerdict::Final};
    if (attempt >= policy.MaxAttempts)
        return {TRetryVerdict::AttemptsSpent};
    std::optional<milliseconds> asked;
    if (status == 429)
        asked = policy.ServerWait ? policy.ServerWait(headers) : RetryAfterWait(headers, system_clock::now());
    // Without a wait from the server, attempt 1 waits 1 s and later ones 2 s. Negative server
    // waits become 0.
    const milliseconds wait = asked ? std::max(*asked, milliseconds(0)) : Backoff[std::clamp(attempt - 1, 0, 1)];
    // Compared as a difference: now + wait could pass the clock's end with a far deadline.
    if (policy.Deadline - now <= wait)
        return {TRetryVerdict::PastDeadline, wait};
    return {TRetryVerdict::Again, wait};
}

} // namespace wrenpost

#pragma once

// Whether a request the server did not take goes out again, and when: the same rule for every
// network, which only says how its answers tell the wait they ask for.

#include "wrenhttp/HttpClient.h"

#include <chrono>
#include <functional>
#include <optional>

namespace wrenpost {

// No answer or a time-out (status 0), the server's own trouble (500-599), or too many requests
// (429): worth sending again.
constexpr bool IsRetryableStatus(long status)
{
    return status == 0 || status == 429 || (status >= 500 && status <= 599);
}

// An answer after which the request may have been carried out: none came, or a gateway or the
// server failed on its way back (500, 502, 504) rather than refusing it. A request that creates
// something is looked for before it goes again.
constexpr bool MayHaveBeenTaken(long status)
{
    return status == 0 || status == 500 || status == 502 || status == 504;
}

// The wait that a 429 answer asks for, read from its headers; nothing when they do not say.
using TServerWaitReader = std::function<std::optional<std::chrono::milliseconds>(const THttpHeaders& headers)>;

// A bounded retry of one request. The default sends once.
struct TRetryPolicy
{
    int MaxAttempts = 1;
    // No attempt starts, and no wait lasts, past it; a request is cut off there.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    // The longest one attempt may take, so that a stalled one leaves time for the next; 0: no cap
    // but the deadline.
    std::chrono::milliseconds AttemptLimit{0};
    // How the network's 429 answers tell their wait; empty: their Retry-After header.
    TServerWaitReader ServerWait;
};

enum class TRetryVerdict
{
    Again,         // after Wait
    Final,         // the answer is not worth sending again for
    AttemptsSpent, // it was, but the policy allows no more attempts
    PastDeadline   // it was, but the wait would reach the deadline
};

struct TRetryDecision
{
    TRetryVerdict Verdict = TRetryVerdict::Final;
    std::chrono::milliseconds Wait{0}; // before the next attempt; the wait it would have been when PastDeadline
};

// The time limit of an attempt that starts at `now`: what is left before the deadline, capped by
// the attempt limit; 0: none. Nothing when the deadline has come and no attempt may start.
std::optional<std::chrono::milliseconds> AttemptTimeLimit(const TRetryPolicy& policy,
                                                          std::chrono::steady_clock::time_point now);

// After attempt number `attempt` (1 for the first) ended at `now` with `status` (0: no answer)
// and `headers`: whether the request goes again, and after what wait. A 429 waits as long as the
// server asks (0 when its time has passed), any other answer, or a 429 that does not say, 1 s after
// the first attempt and 2 s after every later one.
TRetryDecision DecideRetry(const TRetryPolicy& policy, int attempt, long status, const THttpHeaders& headers,
                           std::chrono::steady_clock::time_point now);

} // namespace wrenpost

/*
 * Runs HTTP requests so that failures come back as text in the result, and repeats them as a retry
 * policy allows. RunExchange performs one exchange on a client of its own. SendWithRetry calls a
 * request function with each attempt's time limit until it succeeds, the policy or its deadline
 * ends the attempts, or the abort flag is raised.
 */
#include "wrenhttp/Exchange.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

namespace wrenpost {
namespace {

using Clock = std::chrono::steady_clock;

bool Raised(const std::atomic<bool>* abort)
{
    return abort && abort->load();
}

// A wait that ends early once abort is raised.
void Pause(const std::atomic<bool>* abort, std::chrono::milliseconds wait)
{
    // Sleeps in slices of at most 50 ms, so a raised flag is noticed about that soon.
    const Clock::time_point until = Clock::now() + wait;
    while (!Raised(abort) && Clock::now() < until)
        std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(50)));
}

} // namespace

TExchange RunExchange(const std::shared_ptr<TConnectionPool>& pool, long timeLimitMs, const std::atomic<bool>* abort,
                      const std::function<THttpResponse(THttpClient&)>& send)
{
    TExchange result;
    try {
        auto client = NewHttpClient(pool);
        client->SetTimeLimit(timeLimitMs);
        if (abort)
            client->SetAbortFlag(abort);
        THttpResponse response = send(*client);
        result.Status = response.StatusCode;
        result.Body = std::move(response.Body);
        result.Headers = std::move(response.Headers);
        result.Resent = response.Resent;
    } catch (const std::exception& e) {
        result.Failure = e.what();
    }
    return result;
}

TExchange SendWithRetry(const TRetryPolicy& policy, const std::atomic<bool>* abort, int& attempts,
                        const std::function<TExchange(long timeLimitMs)>& request)
{
    TExchange last;
    // Stands only when the deadline leaves no time for a first attempt; afterwards the latest
    // attempt's result is returned.
    last.Failure = "past its deadline before the first attempt";
    for (int attempt = 1;; ++attempt) {
        const std::optional<std::chrono::milliseconds> limit = AttemptTimeLimit(policy, Clock::now());
        if (!limit)
            return last;
        if (Raised(abort)) {
            last.Failure = "stopped before it was sent";
            return last;
        }
        last = request(static_cast<long>(limit->count()));
        // Adds to the caller's count, which is not reset here.
        ++attempts;
        if (last.Succeeded())
            return last;
        const TRetryDecision decision = DecideRetry(policy, attempt, last.Status, last.Headers, Clock::now());
        // A flag raised during the attempt skips the wait and keeps the answer that came.
        if (decision.Verdict != TRetryVerdict::Again || Raised(abort))
            return last;
        Pause(abort, decision.Wait);
    }
}

} // namespace wrenpost

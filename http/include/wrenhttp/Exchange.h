#pragma once

// One request of a network's client, and its retry under a policy: the part every client beyond
// the X library shares.

#include "wrenhttp/ConnectionPool.h"
#include "wrenhttp/HttpClient.h"
#include "wrenhttp/RetryDecision.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace wrenpost {

// One request's result: the answer, or why none came.
struct TExchange
{
    long Status = 0; // 0: no answer (connection failure, time-out, abort)
    std::string Body;
    THttpHeaders Headers;
    std::string Failure; // why no answer came
    // Sent a second time on a new connection, as THttpResponse::Resent tells; only an answered
    // exchange says so, one without an answer may have been taken anyway.
    bool Resent = false;

    bool Succeeded() const { return IsSuccessStatus(Status); }
};

// Sends one request on a new client of the pool, capped at timeLimitMs (0: the idle limit alone)
// and cut short within a second once abort is raised (may be null). Never throws: a failure comes
// back as its text.
TExchange RunExchange(const std::shared_ptr<TConnectionPool>& pool, long timeLimitMs, const std::atomic<bool>* abort,
                      const std::function<THttpResponse(THttpClient&)>& send);

// Sends one request under the policy until it succeeds, or the policy or a raised abort says no
// more; attempts grows by each request sent. No request starts once abort is raised, since the
// server might take it without its answer being seen.
TExchange SendWithRetry(const TRetryPolicy& policy, const std::atomic<bool>* abort, int& attempts,
                        const std::function<TExchange(long timeLimitMs)>& request);

} // namespace wrenpost

#pragma once

#include "bluesky/BlueskyAccount.h"
#include "bluesky/BlueskySession.h"
#include "bluesky/PostRecord.h"
#include "wrenhttp/ConnectionPool.h"
#include "wrenhttp/Exchange.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace bluesky {

using TBlueskyExchange = wrenpost::TExchange;

// The XRPC calls a poster makes, each one POST to <service>/xrpc/<method> on the shared pool's
// warm connections. Passwords and tokens travel in the body or the Authorization header, never in
// a failure text. Safe to use from one thread at a time.
class TBlueskyClient
{
public:
    TBlueskyClient(TBlueskyAccount account, std::shared_ptr<wrenpost::TConnectionPool> pool);

    // An exchange running when the flag is raised ends within a second without an answer.
    void SetAbortFlag(const std::atomic<bool>* flag) { FAbort = flag; }

    // timeLimitMs: a cap on the whole exchange; 0: none but the idle limit.
    TBlueskyExchange CreateSession(long timeLimitMs = 0) const;
    TBlueskyExchange RefreshSession(const std::string& refreshJwt, long timeLimitMs = 0) const;
    // Whether the service still takes the access token: a GET that changes nothing.
    TBlueskyExchange GetSession(const std::string& accessJwt, long timeLimitMs = 0) const;
    // The picture's bytes as the body, with its own content type.
    TBlueskyExchange UploadBlob(const std::string& accessJwt, const std::string& bytes, const std::string& contentType,
                                long timeLimitMs = 0) const;
    // An app.bsky.feed.post record in the session's repository; recordKey: its key, empty for one
    // the service chooses.
    TBlueskyExchange CreateRecord(const TBlueskySession& session, const TPostRecord& post,
                                  const std::string& recordKey = {}, long timeLimitMs = 0) const;
    // The app.bsky.feed.post record of that key in the repository, if there is one; no token needed.
    TBlueskyExchange GetRecord(const std::string& did, const std::string& recordKey, long timeLimitMs = 0) const;

    // What a keeper of the warm connection asks for: the service's health, public, answered without
    // credentials, and outside the XRPC methods that the rate limits count.
    static constexpr const char* ProbePath = "/xrpc/_health";

    const std::string& Service() const { return FAccount.Service; }
    bool Aborted() const { return FAbort && FAbort->load(); }
    const std::atomic<bool>* AbortFlag() const { return FAbort; }

private:
    TBlueskyExchange Call(const std::string& method, const std::string& bearer, const std::string& contentType,
                          const std::string& body, long timeLimitMs) const;

    TBlueskyAccount FAccount;
    std::shared_ptr<wrenpost::TConnectionPool> FPool;
    const std::atomic<bool>* FAbort = nullptr;
};

} // namespace bluesky

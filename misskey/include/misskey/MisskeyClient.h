#pragma once

#include "misskey/MisskeyAccount.h"
#include "wrenhttp/ConnectionPool.h"
#include "wrenhttp/Exchange.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace misskey {

using TMisskeyExchange = wrenpost::TExchange;

struct TNoteRequest
{
    std::string Text;
    std::vector<std::string> FileIds;
    std::string Visibility = "public";
    std::string ReplyId; // empty: a note of its own
};

// The requests a poster makes of a Misskey server, each one exchange on the shared pool's
// warm connections. The token travels in the body ("i"), never in a log line. Safe to use from one
// thread at a time.
class TMisskeyClient
{
public:
    TMisskeyClient(TMisskeyAccount account, std::shared_ptr<wrenpost::TConnectionPool> pool);

    // An exchange running when the flag is raised ends within a second without an answer.
    void SetAbortFlag(const std::atomic<bool>* flag) { FAbort = flag; }

    // timeLimitMs: a cap on the whole exchange; 0: none but the idle limit.
    TMisskeyExchange Meta(long timeLimitMs = 0) const;
    // The picture goes up as a file of that name and content type; comment: its description for
    // screen readers, may be empty.
    TMisskeyExchange CreateDriveFile(const std::string& bytes, const std::string& type, const std::string& fileName,
                                     const std::string& comment, long timeLimitMs = 0) const;
    TMisskeyExchange CreateNote(const TNoteRequest& note, long timeLimitMs = 0) const;
    // One of the account's own notes; the server answers 204 without a body.
    TMisskeyExchange DeleteNote(const std::string& noteId, long timeLimitMs = 0) const;
    // The account the token belongs to.
    TMisskeyExchange Account(long timeLimitMs = 0) const;
    // The account's latest notes, replies included, newest first.
    TMisskeyExchange LatestNotes(const std::string& accountId, int count, long timeLimitMs = 0) const;

    // What a keeper of the warm connection asks for: the web client's manifest, public, answered
    // without credentials from the server's cached meta, and no /api/ endpoint that a rate limit
    // counts.
    static constexpr const char* ProbePath = "/manifest.json";

    const std::string& Server() const { return FAccount.Server; }
    bool Aborted() const { return FAbort && FAbort->load(); }
    const std::atomic<bool>* AbortFlag() const { return FAbort; }

private:
    TMisskeyExchange PostJson(const std::string& endpoint, const std::string& body, long timeLimitMs) const;

    TMisskeyAccount FAccount;
    std::shared_ptr<wrenpost::TConnectionPool> FPool;
    const std::atomic<bool>* FAbort = nullptr;
};

} // namespace misskey

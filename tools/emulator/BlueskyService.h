#pragma once

#include "BlueskyIds.h"
#include "BlueskyTokens.h"
#include "emulator/BlueskyTypes.h"
#include "emulator/Emulator.h"

#include <chrono>
#include <mutex>
#include <vector>

namespace emulator {

// createSession, refreshSession, getSession, uploadBlob, createRecord (with a key of the caller's
// or its own), getRecord and the health check for one account: checks the password,
// the tokens and the records as the service does, and keeps the blobs and posts. Every member may
// be called from any server thread.
class TBlueskyService
{
public:
    explicit TBlueskyService(TBlueskySettings settings);

    TCannedResponse CreateSession(const TRecordedRequest& request);
    TCannedResponse RefreshSession(const TRecordedRequest& request);
    // GET: whether the bearer access token is still good, and whose it is.
    TCannedResponse GetSession(const TRecordedRequest& request) const;
    // GET or HEAD of /xrpc/_health: for anyone, no token looked at.
    static TCannedResponse Health(const TRecordedRequest& request);
    TCannedResponse UploadBlob(const TRecordedRequest& request);
    TCannedResponse CreateRecord(const TRecordedRequest& request);
    // GET: a post by its repository and key, for anyone.
    TCannedResponse GetRecord(const TRecordedRequest& request) const;

    int Sessions() const;
    std::vector<TBlueskyBlob> Blobs() const;
    std::vector<TBlueskyPostRecord> Posts() const;
    void ExpireAccess();
    void RefuseNextRefresh();

private:
    std::chrono::system_clock::time_point Now() const;
    TCannedResponse SessionAnswer(const TBlueskyTokens::TPair& tokens) const;

    const TBlueskySettings FSettings;
    TBlueskyTokens FTokens;
    TRecordKeys FKeys;
    mutable std::mutex FMutex;
    int FSessions = 0;
    std::vector<TBlueskyBlob> FBlobs;
    std::vector<TBlueskyPostRecord> FPosts;
    std::vector<std::string> FRecords; // each post's record as created, in FPosts' order
};

} // namespace emulator

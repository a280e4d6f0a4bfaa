#pragma once

#include "ApiTypes.h"
#include "Emulator.h"
#include "MediaUploads.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace emulator {

// POST /2/tweets and GET /2/users/me behind their bearer check: validates tweet bodies, creates
// tweets with the rate-limit headers counting down, and gives the refusals it is told to give.
// Every member may be called from any server thread.
class TTweetService
{
public:
    TTweetService(const ApiSettings& settings, std::shared_ptr<const TMediaUploads> media);

    TCannedResponse Post(const TRecordedRequest& request);
    static TCannedResponse Me(const TOAuthUser& user);

    void RefuseNext(TPostRefusal refusal);
    void RefuseEvery(TPostRefusal refusal);
    std::vector<TPostedTweet> Tweets() const;

private:
    // One counting window of a rate limit.
    struct Window
    {
        int Limit = 0;
        int Remaining = 0;
        std::chrono::system_clock::time_point Reset;
    };

    // The refusal for this post, using up a one-time one; caller holds FMutex.
    TPostRefusal TakeRefusal();
    static void Advance(Window& window, std::chrono::seconds length, std::chrono::system_clock::time_point now);
    void AddLimitHeaders(TCannedResponse& answer) const; // caller holds FMutex

    const std::shared_ptr<const TMediaUploads> FMedia;
    mutable std::mutex FMutex;
    Window FPosts;
    Window FDaily;
    TPostRefusal FNextRefusal = TPostRefusal::None;
    TPostRefusal FEveryRefusal = TPostRefusal::None;
    std::vector<TPostedTweet> FTweets;
};

// The "Authorization: Bearer" refusal of the v2 endpoints.
TCannedResponse BearerRefused();

} // namespace emulator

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
class TweetService
{
public:
    TweetService(const ApiSettings& settings, std::shared_ptr<const MediaUploads> media);

    CannedResponse Post(const RecordedRequest& request);
    static CannedResponse Me(const OAuthUser& user);

    void RefuseNext(PostRefusal refusal);
    void RefuseEvery(PostRefusal refusal);
    std::vector<PostedTweet> Tweets() const;

private:
    // One counting window of a rate limit.
    struct Window
    {
        int Limit = 0;
        int Remaining = 0;
        std::chrono::system_clock::time_point Reset;
    };

    // The refusal for this post, using up a one-time one; caller holds FMutex.
    PostRefusal TakeRefusal();
    static void Advance(Window& window, std::chrono::seconds length, std::chrono::system_clock::time_point now);
    void AddLimitHeaders(CannedResponse& answer) const; // caller holds FMutex

    const std::shared_ptr<const MediaUploads> FMedia;
    mutable std::mutex FMutex;
    Window FPosts;
    Window FDaily;
    PostRefusal FNextRefusal = PostRefusal::None;
    PostRefusal FEveryRefusal = PostRefusal::None;
    std::vector<PostedTweet> FTweets;
};

// The "Authorization: Bearer" refusal of the v2 endpoints.
CannedResponse BearerRefused();

} // namespace emulator

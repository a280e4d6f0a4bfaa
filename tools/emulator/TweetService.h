#pragma once

#include "MediaUploads.h"
#include "emulator/ApiTypes.h"
#include "emulator/Emulator.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// POST /2/tweets and GET /2/users/me behind their bearer check: validates tweet bodies, creates
// tweets with the rate-limit headers counting down, refuses posts once a limit is spent, and gives
// the refusals it is told to give. Every member may be called from any server thread.
class TTweetService
{
public:
    TTweetService(const TApiSettings& settings, std::shared_ptr<const TMediaUploads> media);

    // userId: the account the request's bearer token belongs to.
    TCannedResponse Post(const TRecordedRequest& request, const std::string& userId);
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

    // The windows the service counts for each user on its own.
    struct TUserWindows
    {
        Window Posts; // the endpoint's 15 minutes
        Window Daily;
    };

    // The answer to a post, after its windows have moved on; caller holds FMutex.
    TCannedResponse Answer(const TRecordedRequest& request, const std::string& userId, TUserWindows& user);
    // The refusal for this post, using up a one-time one; caller holds FMutex.
    TPostRefusal TakeRefusal();
    static void Advance(Window& window, std::chrono::seconds length, std::chrono::system_clock::time_point now);
    void AddLimitHeaders(TCannedResponse& answer, const TUserWindows& user) const; // caller holds FMutex

    const std::shared_ptr<const TMediaUploads> FMedia;
    const int FPostLimit;
    const int FUserDailyLimit;
    const std::function<std::chrono::system_clock::time_point()> FClock;
    mutable std::mutex FMutex;
    Window FAppDaily;
    std::map<std::string, TUserWindows> FUsers; // by user id
    TPostRefusal FNextRefusal = TPostRefusal::None;
    TPostRefusal FEveryRefusal = TPostRefusal::None;
    std::vector<TPostedTweet> FTweets;
};

// The "Authorization: Bearer" refusal of the v2 endpoints.
TCannedResponse BearerRefused();

} // namespace emulator

#pragma once

#include "bluesky/BlueskyClient.h"
#include "bluesky/BlueskySession.h"
#include "wrenhttp/RetryDecision.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace bluesky {

// One post as the poster hands it over.
struct TBlueskyPost
{
    std::string Text;
    std::string ImageBytes;                // the picture itself, or
    std::string ImagePath;                 // the file it is in; both empty: no picture
    std::string ImageType;                 // "image/jpeg", ...; empty: told by the picture's first bytes
    std::string AltText;                   // the picture's description
    std::optional<TStrongRef> ReplyRoot;   // the thread's first post; empty: the parent
    std::optional<TStrongRef> ReplyParent; // empty: a post of its own
    // The post's record key, the same in every try (RecordKey); empty: one made from the time now.
    std::string RecordKey;
    bool MaybePostedBefore = false; // an earlier try whose end was not seen may have posted it
};

struct TBlueskyOutcome
{
    bool Posted = false;
    std::string Uri;
    std::string Cid;
    long Status = 0;  // of the last request that decided the outcome; 0: no answer
    int Attempts = 0; // createRecord requests sent
    bool TextCut = false;
    // Why the picture did not go, or why the post was not made: for the information log.
    std::string PictureTrouble;
    std::string Reason;
    // A 429 on the last request: how long the service wants no posts.
    std::optional<std::chrono::milliseconds> LimitedFor;
    int SessionsCreated = 0; // createSession calls the service took during this post
    // Found under its key: an earlier try had posted it and its answer was lost.
    bool FoundPosted = false;
    bool CredentialsRefused = false; // the handle or app password, now or earlier in this poster's life
};

// Told each new session, so that the caller keeps it (protected) for the next run.
using TSessionKeeper = std::function<void(const TBlueskySession&)>;

// Posts on one account: the picture first, then the record, each sent again by the retry policy
// while the service is busy or away. A session is made once and then renewed with its refresh
// token when the service calls it stale; only a refused renewal makes a new one, since the service
// allows few sessions a day. A password the service refused is not tried again by this poster.
// A picture that does not go up leaves the post without it, since the warning matters more.
// Every try of a post carries the same record key: after one whose answer was lost, the record of
// that key is looked up before the post goes again, so that it is not posted twice.
class TBlueskyPoster
{
public:
    TBlueskyPoster(const TBlueskyClient& client, TBlueskySession stored, TSessionKeeper keep);

    // The largest picture the service takes; the caller shrinks larger ones first.
    static constexpr std::size_t MaxImageBytes = 1'000'000;
    static constexpr long LookAttemptLimitMs = 3000;

    TBlueskyOutcome Post(const TBlueskyPost& post, const wrenpost::TRetryPolicy& policy);

    // Before a post is due, so that it pays for no session of its own: one is made when there is
    // none, and renewed when its access token expires within renewAhead. With check, a session kept
    // from an earlier run is asked about, and renewed when the service calls it stale. Empty when
    // the session is good; else why not, for the log.
    std::string PrepareSession(const wrenpost::TRetryPolicy& policy, std::chrono::seconds renewAhead, bool check);
    // When the access token expires, as it says; nothing without a session or when it does not say.
    std::optional<std::chrono::system_clock::time_point> AccessExpires() const;
    // The service refused the handle or app password: no session is made again.
    bool CredentialsRefused() const { return !FCredentialsRefused.empty(); }

    const TBlueskySession& Session() const { return FSession; }

private:
    using TCall = std::function<TBlueskyExchange(const TBlueskySession& session, long limitMs)>;
    struct TCallResult
    {
        TBlueskyExchange Answer;
        std::string Trouble; // set when no session could be had; Answer is then the session call's
    };

    TCallResult Authorised(const wrenpost::TRetryPolicy& policy, int& attempts, TBlueskyOutcome& outcome,
                           const TCall& call);
    TCallResult OpenSession(const wrenpost::TRetryPolicy& policy, TBlueskyOutcome& outcome);
    TCallResult RenewSession(const wrenpost::TRetryPolicy& policy, TBlueskyOutcome& outcome);
    void Keep(TBlueskySession session);
    std::optional<nlohmann::json> UploadPicture(const TBlueskyPost& post, const wrenpost::TRetryPolicy& policy,
                                                TBlueskyOutcome& outcome);

    const TBlueskyClient& FClient;
    TBlueskySession FSession;
    TSessionKeeper FKeep;
    std::string FCredentialsRefused; // why, once the service refused the handle or password
};

} // namespace bluesky

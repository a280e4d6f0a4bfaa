#pragma once

// The Twitter API client: one object holds an application's credentials and one user's tokens
// for both generations of the API.

#include "wrenhttp/ConnectionPool.h"
#include "wrenhttp/HttpClient.h"
#include "wrenhttp/KeepWarm.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/Iso8601.h"
#include "wrenpost2/MediaUploadApi.h"
#include "wrenpost2/PostOutcome.h"
#include "wrenpost2/ProcessFlags.h"
#include "wrenpost2/RateLimits.h"
#include "wrenpost2/TweetRequest.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace wrenpost {

enum class TAuthState
{
    osNoneAuthorized,
    osInProcess,
    osAuthorized
};

enum class THTTPProc
{
    hpNone,
    hpAUth_v1,
    hpAuth_v2
};

enum class THTTPMethod
{
    hmGet,
    hmPost
};

enum class TAPIVersion
{
    av11,
    av20
};

using TAuthStateChangedEvent = std::function<void(TAuthState AuthState, TAPIVersion APIVersion)>;
using TBrowserFormShowEvent = std::function<void(const std::string& Url, const std::string& Hint)>;
using TSetJsonEvent = std::function<void(const std::string& Json)>;

// Receives the result of PostTweet and GetAboutMe on the host's user-interface thread.
// Shared: the worker keeps its reference until it ends.
using TResultEvent = std::shared_ptr<const std::function<void(const std::string& AResult, bool AuthStateChanged)>>;

// Receives an answer the service gave outside 200-299, with its status, on the user-interface thread.
using TRefusedEvent = std::function<void(long HttpStatus, const std::string& Answer)>;

template <typename F> TResultEvent MakeResultEvent(F&& f)
{
    return std::make_shared<const std::function<void(const std::string&, bool)>>(std::forward<F>(f));
}

using TPostOutcomeEvent = std::function<void(const TPostOutcome& Outcome)>;

// Bytes of a media file that reached the service so far, of its size. Called on the thread that
// runs the upload (PostTweet's worker, or PostTweetNow's caller), never on the user-interface thread and never two at
// once: first with 0, then after each part the service took; Sent == Total once the whole file is there.
using TUploadProgressEvent = std::function<void(std::uint64_t Sent, std::uint64_t Total)>;

// A second chance for a post the service did not take: no answer, a time-out, 500-599 or 429.
// The default sends once, as without a policy.
struct TPostRetry
{
    int MaxAttempts = 1;
    // No attempt starts, and no wait lasts, past it; a request is cut off there.
    std::chrono::steady_clock::time_point Deadline = std::chrono::steady_clock::time_point::max();
    // The longest one attempt may take, so that a stalled one leaves time for the next; 0: no cap
    // but the deadline.
    std::chrono::milliseconds AttemptLimit{0};
    // An earlier run sent this post and ended before its answer: the service's duplicate answer
    // then means that attempt was taken.
    bool EarlierAttempt = false;
};

// The media type of a file by its extension ("image/png", "video/mp4", ...), or empty.
std::string MediaTypeOf(const std::string& FileName);
// "processing_info.check_after_secs" of an upload response, 0 when absent or not an integer.
int CheckAfterSecs(const std::string& Text);

// Raised to the caller when a token document is JSON but not an object.
class EInvalidCast : public std::runtime_error
{
public:
    EInvalidCast() : std::runtime_error("Invalid class typecast") {}
};

class TMediaUploadWire;
class TConnectionKeeper;

class TWrenpost2
{
public:
    // Reads WRENPOST_MEDIA_API; a value it does not know is reported to Host's log sink and v1.1
    // is used.
    explicit TWrenpost2(THostSettings Host = {});
    // Stops keeping connections warm; the pool lives on while upload segments still use it.
    virtual ~TWrenpost2();
    TWrenpost2(const TWrenpost2&) = delete;
    TWrenpost2& operator=(const TWrenpost2&) = delete;

    // OAuth 1.0a credential set
    std::string v1_ConsumerKey;
    std::string v1_ConsumerKeySecret;
    std::string v1_OAuthtoken;
    std::string v1_OAuthtokenSecret;
    std::string v1_RefreshToken;
    std::string v1_AccessToken;
    std::string v1_AccessTokenSecret;
    TAuthState v1_AuthState = TAuthState::osNoneAuthorized;

    // OAuth 2.0 credential set
    std::string v2_ClientID;
    std::string v2_ClientSecret;
    std::string v2_Scopes;
    std::string v2_RedirectURL;
    std::string v2_ChallengeMethod;
    std::string v2_CodeVerifier;
    std::string v2_Challenge;
    std::string v2_RefreshToken;
    std::string v2_BearerToken;
    TLocalDateTime v2_RefreshedAt;
    TAuthState v2_AuthState = TAuthState::osNoneAuthorized;
    std::string v2_State;

    bool AsyncChunkedMediaUpload = false;

    // The program this client serves: its configuration and where its reports go. Like a token
    // document, it is not set while a worker of this object runs.
    const THostSettings& HostSettings() const { return FHostSettings; }
    void SetHostSettings(THostSettings Host) { FHostSettings = std::move(Host); }

    // The media upload protocol: the v1.1 endpoint (the default) or the v2 endpoints.
    TMediaUploadApi MediaUploadApi() const { return FMediaUploadApi; }
    void SetMediaUploadApi(TMediaUploadApi api);

    // The connections every request of this object goes over, kept open between requests.
    const std::shared_ptr<TConnectionPool>& ConnectionPool() const { return FPool; }
    // Keeps a connection open and ready to each host this object posts through: the API host, and
    // the upload host while media go up by v1.1, with a HEAD of the service's public API description
    // (/2/openapi.json), which needs no credentials. Off by default. The hosts are read when it
    // starts. Throws std::runtime_error when it cannot start.
    void SetKeepWarm(const TKeepWarmSettings& settings);
    const TKeepWarmSettings& KeepWarm() const { return FKeepWarm; }

    // Token documents: one compact JSON object per credential set.
    std::string v1_Tokens() const;
    void Set_v1_Tokens(const std::string& json);
    std::string v2_Tokens() const;
    void Set_v2_Tokens(const std::string& json);

    TAuthState AuthState_v1() const { return v1_AuthState; }
    TAuthState AuthState_v2() const { return v2_AuthState; }
    THTTPProc HTTPProc() const { return FHTTPProc; }

    void SetAuthStateChanged(TAuthStateChangedEvent handler) { FAuthStateChanged = std::move(handler); }
    void SetBrowserFormShow(TBrowserFormShowEvent handler) { FBrowserFormShow = std::move(handler); }
    void SetSetJsonEvent_v1(TSetJsonEvent handler) { FSetJsonEvent_v1 = std::move(handler); }
    void SetSetJsonEvent_v2(TSetJsonEvent handler) { FSetJsonEvent_v2 = std::move(handler); }
    // Called on the user-interface thread just before a PostTweet result callback.
    void SetPostOutcomeEvent(TPostOutcomeEvent handler) { FPostOutcomeEvent = std::move(handler); }
    // Set before the upload starts, like every other field.
    void SetUploadProgressEvent(TUploadProgressEvent handler) { FUploadProgressEvent = std::move(handler); }

    // Rate-limit headers of the last post; RateLimitStr is "remaining / limit" of the 24-hour
    // application limit and only kept in the posting configuration.
    std::string RateLimit() const { return FRateLimit; }
    std::string RateLimitStr() const { return FRateLimitStr; }
    void LogRateLimit(const THttpHeaders& headers);

    // Asks the host's browser window to show a page.
    void BrowserNavigate(const std::string& URL);

    // OAuth 1.0a: the "Authorization" header value for a request signed with the 1.0a set.
    std::string CreateSignature(THTTPMethod Method, const std::string& URL, const std::string& OptionParams);
    // OAuth 1.0a PIN flow: fetch a request token and show the authorize page; then trade the PIN.
    void Authorize_v1();
    void GetAccessToken_v1(const std::string& Verifier);

    // OAuth 2.0 with PKCE: show the authorize page; then trade the redirected URL's code for tokens.
    void Authorize_v2();
    std::string GetAccessToken_v2(const std::string& Url);
    // Renews the bearer and refresh tokens; the token response, or empty when refused.
    std::string DoRefreshTokens_v2();
    // Takes the tokens of a token response and re-serialises it compactly; false when it is not one.
    bool SetTokens_v2(std::string& Text);

    // Posts a tweet (with one optional media file) on a worker thread; the post response text
    // reaches AResultEvent on the user-interface thread.
    void PostTweet(const std::string& Text, const std::string& FileName, bool IsAnimatedGif, TResultEvent AResultEvent);
    // The same with a retry policy: failed attempts are sent again after 1 s, then 2 s (a 429
    // waits for the service's reset instead, when that comes before the deadline), and a bearer
    // token refused with 401 is refreshed once. The callback gets the last answer.
    // InReplyTo: the id of a tweet this one answers; empty: a tweet of its own. AltText: the media
    // file's description for screen readers, given to the upload before the post (one more
    // request); empty: none. When that request fails the tweet still goes, without it.
    void PostTweet(const std::string& Text, const std::string& FileName, bool IsAnimatedGif, TResultEvent AResultEvent,
                   const TPostRetry& Retry, const std::string& InReplyTo = {}, const std::string& AltText = {});
    // Posts on the caller's thread and returns when done (the same steps as the worker of the
    // asynchronous PostTweet: refresh if due, upload, description, post with the retry policy). No
    // result or outcome event is called; a refreshed token document goes to the SetJsonEvent_v2
    // handler on the caller's thread. The object must not be used by another thread meanwhile.
    // A picture given as bytes goes up in one simple upload, an animated one too; a file as
    // PostTweet sends it. Empty text: nothing is sent.
    TTweetAnswer PostTweetNow(const TTweetRequest& request, const TPostRetry& retry);
    // Requests of this object end at once, and its waits too, while *flag is true (null: none).
    // The flag must outlive the requests and waits of this object.
    void SetAbortFlag(const std::atomic<bool>* flag) { FAbort = flag; }
    // Asks which account the OAuth 2.0 tokens belong to: "id=.., name=.., username=..".
    void GetAboutMe(TResultEvent AResultEvent);
    // The same; a refused answer reaches ARefusedEvent instead of being dropped, so that a caller
    // can show what the service said.
    void GetAboutMe(TResultEvent AResultEvent, TRefusedEvent ARefusedEvent);
    // True while a PostTweet or GetAboutMe worker of this object runs; the object must outlive them.
    bool WorkersRunning() const { return *FWorkers > 0; }

    // Media upload with the OAuth 1.0a set, in the protocol of MediaUploadApi; the media
    // identifier, or empty when any phase failed.
    std::string DoUploadImage_v1(const std::string& FileName);
    // The same for a picture in memory, sent as the file upload sends a file.
    std::string DoUploadImage_v1(const TTweetPicture& Picture);
    std::string DoChunkedUploadMedia_v1(const std::string& FileName);

private:
    void AuthStateChanged(TAuthState state, TAPIVersion version) const;
    void BrowserFormShow(const std::string& url, const std::string& hint) const;
    void ReadTokenResponse_v1(const std::string& text);
    std::unique_ptr<THttpClient> NewTokenClient_v2() const;

    // StatusText: the failed segment's status text, when one was answered.
    bool DoUploadMediaAppend_v1(const std::string& FileName, const std::string& MediaId, const std::string& Header,
                                const std::string& MediaType, const std::shared_ptr<const TMediaUploadWire>& Wire,
                                std::string& StatusText);
    void UploadProgress(std::uint64_t sent, std::uint64_t total) const;
    bool DoUploadMediaStatus_v1(const std::string& MediaId, int CheckAfter, const TMediaUploadWire& Wire);
    // Failure: where a failed request's message goes instead of the error report. Resent: set when
    // libcurl sent the request a second time (THttpResponse::Resent).
    std::string DoPostTweet_v2(const std::string& Text, const std::string& MediaId, long& HttpStatus,
                               THttpHeaders* Headers = nullptr, long TimeLimitMs = 0, std::string* Failure = nullptr,
                               const std::string& InReplyTo = {}, bool* Resent = nullptr);
    // Gives an uploaded media file its description; false (and an error report) when refused.
    bool DoSetAltText_v2(const std::string& MediaId, const std::string& AltText, long TimeLimitMs);
    std::string PostWithRetry(const TTweetRequest& Request, const std::string& MediaId, const TPostRetry& Retry,
                              TPostOutcome& Outcome, bool& Refreshed);
    // What PostTweet's worker and PostTweetNow both do; false when a closing host or the abort flag
    // ended it before the post was sent, with nothing to deliver.
    bool PostTweetSteps(const TTweetRequest& Request, const TPostRetry& Retry, TTweetAnswer& Answer);
    template <typename MakeRequest> std::string DoSimpleUpload_v1(MakeRequest makeRequest);
    bool Aborted() const { return FAbort && FAbort->load(); }
    // Refused: set to the status and text of an answer outside 200-299.
    std::string DoGetAboutMe_v2(std::pair<long, std::string>* Refused = nullptr);
    bool RefreshIfDue();
    void Deliver(const TResultEvent& event, const std::string& result, bool refreshed,
                 const TPostOutcome* outcome = nullptr);
    template <typename Work> void StartWorker(Work work);

    std::unique_ptr<THttpClient> NewClient() const
    {
        auto client = NewHttpClient(FPool);
        client->SetAbortFlag(FAbort);
        return client;
    }
    void RestartKeeper();

    THTTPProc FHTTPProc = THTTPProc::hpNone;
    THostSettings FHostSettings;
    std::shared_ptr<TConnectionPool> FPool = std::make_shared<TConnectionPool>();
    TKeepWarmSettings FKeepWarm;
    std::unique_ptr<TConnectionKeeper> FKeeper;
    TMediaUploadApi FMediaUploadApi = TMediaUploadApi::v1_1;
    TAuthStateChangedEvent FAuthStateChanged;
    TBrowserFormShowEvent FBrowserFormShow;
    TSetJsonEvent FSetJsonEvent_v1;
    TSetJsonEvent FSetJsonEvent_v2;
    TPostOutcomeEvent FPostOutcomeEvent;
    TUploadProgressEvent FUploadProgressEvent;
    std::string FRateLimit;
    std::string FRateLimitStr;
    std::shared_ptr<std::atomic<int>> FWorkers = std::make_shared<std::atomic<int>>(0);
    const std::atomic<bool>* FAbort = nullptr;
};

} // namespace wrenpost

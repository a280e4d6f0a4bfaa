#include "Reports.h"
#include "TweetJson.h"
#include "wrenhttp/HttpText.h"
#include "wrenhttp/RetryDecision.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/JsonText.h"
#include "wrenpost2/ServiceHosts.h"
#include "wrenpost2/Synchronize.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"
#include "wrenpost2/Waits.h"

#include <filesystem>
#include <optional>
#include <thread>

namespace wrenpost {

namespace {

constexpr auto RefreshAge = std::chrono::milliseconds(7000000);
constexpr std::uintmax_t LargeGif = 5242880;

bool IsDuplicateAnswer(long status, const std::string& text)
{
    return status == 403 && text.find("duplicate") != std::string::npos;
}

// What leads a post's log line when the caller named the post.
std::string Lead(const std::string& report)
{
    return report.empty() ? std::string() : report + ": ";
}

std::string Attempts(int n)
{
    return std::to_string(n) + (n == 1 ? " attempt" : " attempts");
}

// The service tells the wait a 429 asks for by its rate-limit windows' resets.
TRetryPolicy PolicyOf(const TPostRetry& retry)
{
    TRetryPolicy policy;
    policy.MaxAttempts = retry.MaxAttempts;
    policy.Deadline = retry.Deadline;
    policy.AttemptLimit = retry.AttemptLimit;
    policy.ServerWait = [](const THttpHeaders& headers) { return UntilRateLimitReset(headers, SystemNow()); };
    return policy;
}

std::unique_ptr<THttpClient> NewBearerClient(std::shared_ptr<TConnectionPool> pool, const std::string& bearerToken,
                                             const std::atomic<bool>* abort)
{
    auto client = NewHttpClient(std::move(pool));
    client->SetAbortFlag(abort);
    client->AddHeader("Authorization", "Bearer " + bearerToken);
    client->SetContentType("application/json");
    client->AddHeader("Accept-Charset", "utf-8");
    return client;
}

// Lowers a flag when the scope ends, on every path.
class TLowerOnExit
{
public:
    explicit TLowerOnExit(std::atomic<bool>* flag) : FFlag(flag) {}
    ~TLowerOnExit()
    {
        if (FFlag)
            *FFlag = false;
    }
    TLowerOnExit(const TLowerOnExit&) = delete;
    TLowerOnExit& operator=(const TLowerOnExit&) = delete;

private:
    std::atomic<bool>* FFlag;
};

} // namespace

// One detached thread per call, counted on the object so a host can tell when it may go. The
// count drops only after the work has stopped touching the object.
template <typename Work> void TWrenpost2::StartWorker(Work work)
{
    ++*FWorkers;
    std::shared_ptr<std::atomic<int>> workers = FWorkers;
    try {
        std::thread([work = std::move(work), workers]() mutable {
            work();
            --*workers;
        }).detach();
    } catch (...) {
        --*workers;
        throw;
    }
}

bool TWrenpost2::RefreshIfDue()
{
    const bool due = !v2_RefreshedAt || SystemNow() > *v2_RefreshedAt + RefreshAge;
    return due && !DoRefreshTokens_v2().empty();
}

void TWrenpost2::Deliver(const TResultEvent& event, const std::string& result, bool refreshed,
                         const TPostOutcome* outcome)
{
    Synchronize([&] {
        if (outcome && FPostOutcomeEvent)
            FPostOutcomeEvent(*outcome);
        (*event)(result, false);
        if (refreshed && FSetJsonEvent_v2)
            FSetJsonEvent_v2(v2_Tokens());
    });
}

void TWrenpost2::PostTweet(const std::string& Text, const std::string& FileName, bool IsAnimatedGif,
                           TResultEvent AResultEvent)
{
    PostTweet(Text, FileName, IsAnimatedGif, std::move(AResultEvent), TPostRetry{});
}

void TWrenpost2::PostTweet(const std::string& Text, const std::string& FileName, bool IsAnimatedGif,
                           TResultEvent AResultEvent, const TPostRetry& Retry, const std::string& InReplyTo,
                           const std::string& AltText)
{
    FHTTPProc = THTTPProc::hpAuth_v2;
    if (Text.empty() || !AResultEvent || !*AResultEvent)
        return;
    const bool posting = FHostSettings.IsPostingConfig();
    if (posting)
        IsPosting = true;
    try {
        TTweetRequest request;
        request.Text = Text;
        request.FileName = FileName;
        request.IsAnimatedGif = IsAnimatedGif;
        request.InReplyTo = InReplyTo;
        request.AltText = AltText;
        StartWorker([this, request = std::move(request), AResultEvent, posting, Retry] {
            TLowerOnExit lower(posting ? &IsPosting : nullptr);
            try {
                TTweetAnswer answer;
                if (PostTweetSteps(request, Retry, answer))
                    Deliver(AResultEvent, answer.Response, answer.TokensRefreshed, &answer.Outcome);
            } catch (const std::exception& e) {
                ReportError(FHostSettings, "TWrenpost2.PostTweet", e.what());
            } catch (...) {
                ReportError(FHostSettings, "TWrenpost2.PostTweet", "unknown failure");
            }
        });
    } catch (const std::exception& e) {
        if (posting)
            IsPosting = false;
        ReportError(FHostSettings, "TWrenpost2.PostTweet", e.what());
    }
}

TTweetAnswer TWrenpost2::PostTweetNow(const TTweetRequest& request, const TPostRetry& retry)
{
    FHTTPProc = THTTPProc::hpAuth_v2;
    TTweetAnswer answer;
    const std::string lead = Lead(request.Report);
    if (request.Text.empty()) {
        ReportError(FHostSettings, "TWrenpost2.PostTweet", lead + "no text to post");
        return answer;
    }
    const bool posting = FHostSettings.IsPostingConfig();
    if (posting)
        IsPosting = true;
    TLowerOnExit lower(posting ? &IsPosting : nullptr);
    try {
        PostTweetSteps(request, retry, answer);
        if (answer.TokensRefreshed && FSetJsonEvent_v2)
            FSetJsonEvent_v2(v2_Tokens());
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.PostTweet", lead + e.what());
    } catch (...) {
        ReportError(FHostSettings, "TWrenpost2.PostTweet", lead + "unknown failure");
    }
    return answer;
}

bool TWrenpost2::PostTweetSteps(const TTweetRequest& Request, const TPostRetry& Retry, TTweetAnswer& Answer)
{
    bool& refreshed = Answer.TokensRefreshed;
    TPostOutcome& outcome = Answer.Outcome;
    refreshed = !Aborted() && RefreshIfDue();
    const TTweetPicture* picture = Request.Picture ? &*Request.Picture : nullptr;
    const std::string& fileName = Request.FileName;
    outcome.MediaRequested = picture || !fileName.empty();
    std::string& mediaId = outcome.MediaId;
    const auto uploadStart = SteadyNow();
    if (v1_AuthState == TAuthState::osAuthorized && outcome.MediaRequested && !Aborted()) {
        const bool isMp4 = std::filesystem::path(fileName).extension() == ".mp4"; // case as written
        if (picture)
            mediaId = DoUploadImage_v1(*picture); // no file to read in segments
        else
            mediaId = isMp4 || Request.IsAnimatedGif ? DoChunkedUploadMedia_v1(fileName) : DoUploadImage_v1(fileName);
    }
    outcome.UploadTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - uploadStart);
    if (!mediaId.empty() && !Request.AltText.empty() && !Aborted()) {
        const auto altStart = SteadyNow();
        outcome.AltTextSet = DoSetAltText_v2(mediaId, Request.AltText, static_cast<long>(Retry.AttemptLimit.count()));
        outcome.AltTextTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - altStart);
    }
    if (FHostSettings.IsPostingConfig() && Request.IsAnimatedGif) {
        std::error_code ec;
        const std::uintmax_t size = picture ? picture->Bytes.size() : std::filesystem::file_size(fileName, ec);
        // The service needs a moment with a large animation before it can be tweeted.
        if (!ec && size > LargeGif && !WaitSeconds(10, FAbort))
            return false;
    }
    const auto postStart = SteadyNow();
    Answer.Response = PostWithRetry(Request, mediaId, Retry, outcome, refreshed);
    outcome.PostTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - postStart);
    if (IsSuccessStatus(outcome.HttpStatus))
        outcome.TweetId = ReadJsonText(Answer.Response, "data.id").Text;
    return true;
}

std::string TWrenpost2::PostWithRetry(const TTweetRequest& Request, const std::string& MediaId, const TPostRetry& Retry,
                                      TPostOutcome& Outcome, bool& Refreshed)
{
    const bool policy = Retry.MaxAttempts > 1;
    const TRetryPolicy rule = PolicyOf(Retry);
    const std::string lead = Lead(Request.Report);
    bool refreshedFor401 = false;
    std::string response, failure;
    // With the policy on, a post that is not taken leaves exactly one error line, which says why.
    auto giveUp = [&](const std::string& why, int attempts) {
        ReportError(FHostSettings, "TWrenpost2.PostTweet",
                    why + " after " + Attempts(attempts) + ", last status " + std::to_string(Outcome.HttpStatus) +
                        (failure.empty() ? "" : " (" + failure + ")"));
    };
    const std::string gaveUp = Request.Report.empty() ? "gave up" : "gave up " + Request.Report;
    for (int attempt = 1;; ++attempt) {
        THttpHeaders headers;
        const std::optional<std::chrono::milliseconds> limit = AttemptTimeLimit(rule, SteadyNow());
        if (!limit) {
            giveUp(lead + "past its deadline", attempt - 1);
            break;
        }
        // The service might take a request sent now without its answer being seen.
        if (Aborted()) {
            giveUp(lead + "stopped", attempt - 1);
            break;
        }
        const long limitMs = static_cast<long>(limit->count());
        failure.clear();
        bool resent = false;
        response = DoPostTweet_v2(Request.Text, MediaId, Outcome.HttpStatus, &headers, limitMs,
                                  policy ? &failure : nullptr, Request.InReplyTo, &resent);
        Outcome.Attempts = attempt;
        const TRateLimits told = ReadRateLimits(headers);
        Outcome.RateLimits.TakeNewer(told);
        const long status = Outcome.HttpStatus;
        // A duplicate after an attempt that got no answer, or to a request sent twice within this
        // attempt: the sending whose answer was lost reached the service.
        const bool sentBefore = attempt > 1 || Retry.EarlierAttempt || resent;
        if (IsSuccessStatus(status) || (sentBefore && IsDuplicateAnswer(status, response))) {
            Outcome.Posted = true;
            break;
        }
        if (policy && Aborted()) {
            giveUp(lead + "stopped", attempt);
            break;
        }
        if (policy && status == 401 && !refreshedFor401) {
            refreshedFor401 = true; // the token may have ended early on the service's side
            if (!DoRefreshTokens_v2().empty()) {
                Refreshed = true;
                --attempt;
                continue;
            }
        }
        if (!policy)
            break;
        const TRetryDecision next = DecideRetry(rule, attempt, status, headers, SteadyNow());
        if (next.Verdict == TRetryVerdict::Final || next.Verdict == TRetryVerdict::AttemptsSpent) {
            giveUp(gaveUp, attempt);
            break;
        }
        if (next.Verdict == TRetryVerdict::PastDeadline) {
            giveUp(lead + "past its deadline", attempt);
            break;
        }
        const std::chrono::milliseconds wait = next.Wait;
        ReportInfo(FHostSettings, "TWrenpost2.PostTweet",
                   lead + "attempt " + std::to_string(attempt) + " answered " + std::to_string(status) +
                       (failure.empty() ? "" : " (" + failure + ")") + "; sent again in " +
                       std::to_string(wait.count()) + " ms");
        if (!WaitFor(wait, FAbort)) {
            if (Aborted())
                giveUp(lead + "stopped", attempt);
            break;
        }
    }
    return response;
}

std::string TWrenpost2::DoPostTweet_v2(const std::string& Text, const std::string& MediaId, long& HttpStatus,
                                       THttpHeaders* Headers, long TimeLimitMs, std::string* Failure,
                                       const std::string& InReplyTo, bool* Resent)
{
    HttpStatus = 0;
    try {
        auto client = NewBearerClient(FPool, v2_BearerToken, FAbort);
        if (TimeLimitMs > 0)
            client->SetTimeLimit(TimeLimitMs);
        const THttpResponse response = client->Post(ApiHost() + "/2/tweets", TweetBody(Text, MediaId, InReplyTo));
        HttpStatus = response.StatusCode;
        if (Headers)
            *Headers = response.Headers;
        if (Resent)
            *Resent = response.Resent;
        LogRateLimit(response.Headers);
        return StreamToText(response.Body);
    } catch (const std::exception& e) {
        if (Failure)
            *Failure = e.what(); // the caller reports it, once it knows whether the post is lost
        else
            ReportError(FHostSettings, "TWrenpost2.DoPostTweet_v2_2", e.what());
        return {};
    }
}

bool TWrenpost2::DoSetAltText_v2(const std::string& MediaId, const std::string& AltText, long TimeLimitMs)
{
    try {
        auto client = NewBearerClient(FPool, v2_BearerToken, FAbort);
        if (TimeLimitMs > 0)
            client->SetTimeLimit(TimeLimitMs);
        const THttpResponse response = client->Post(ApiHost() + "/2/media/metadata", AltTextBody(MediaId, AltText));
        if (response.Succeeded())
            return true;
        ReportError(FHostSettings, "TWrenpost2.DoSetAltText_v2",
                    "the description was refused with status " + std::to_string(response.StatusCode) +
                        "; the tweet goes without it: " + StreamToText(response.Body));
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoSetAltText_v2",
                    std::string(e.what()) + "; the tweet goes without the description");
    }
    return false;
}

void TWrenpost2::GetAboutMe(TResultEvent AResultEvent)
{
    GetAboutMe(std::move(AResultEvent), nullptr);
}

void TWrenpost2::GetAboutMe(TResultEvent AResultEvent, TRefusedEvent ARefusedEvent)
{
    if (!AResultEvent || !*AResultEvent)
        return;
    try {
        StartWorker([this, AResultEvent, ARefusedEvent] {
            try {
                const bool refreshed = RefreshIfDue();
                std::pair<long, std::string> refused{0, {}};
                const std::string text = DoGetAboutMe_v2(&refused);
                if (refused.first != 0 && ARefusedEvent) {
                    Synchronize([&] {
                        ARefusedEvent(refused.first, refused.second);
                        if (refreshed && FSetJsonEvent_v2)
                            FSetJsonEvent_v2(v2_Tokens());
                    });
                    return;
                }
                if (text.find("data") == std::string::npos)
                    return;
                std::string result;
                const TJson json = TJson::parse(text, nullptr, false);
                if (!json.is_discarded() && json.is_object()) {
                    if (const TJsonValue v = ReadJsonText(json, "data.id"); v.Present)
                        result = "id=" + v.Text;
                    if (const TJsonValue v = ReadJsonText(json, "data.name"); v.Present)
                        result += ", name=" + v.Text;
                    if (const TJsonValue v = ReadJsonText(json, "data.username"); v.Present)
                        result += ", username=" + v.Text;
                }
                Deliver(AResultEvent, result, refreshed);
            } catch (const std::exception& e) {
                ReportError(FHostSettings, "TWrenpost2.GetAboutMe", e.what());
            } catch (...) {
                ReportError(FHostSettings, "TWrenpost2.GetAboutMe", "unknown failure");
            }
        });
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.GetAboutMe", e.what());
    }
}

std::string TWrenpost2::DoGetAboutMe_v2(std::pair<long, std::string>* Refused)
{
    try {
        const THttpResponse response = NewBearerClient(FPool, v2_BearerToken, FAbort)->Get(ApiHost() + "/2/users/me");
        if (Refused && response.StatusCode != 0 && !IsSuccessStatus(response.StatusCode))
            *Refused = {response.StatusCode, StreamToText(response.Body)};
        if (response.StatusCode != 200)
            return {};
        const std::string result = StreamToText(response.Body);
        ReportInfo(FHostSettings, "TWrenpost2.DoGetAboutMe_2_result", result);
        return result;
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.DoGetAboutMe_2", e.what());
        return {};
    }
}

} // namespace wrenpost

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

std::unique_ptr<THttpClient> NewBearerClient(std::shared_ptr<TConnectionPool> pool, const std::string& bearerToken)
{
    auto client = NewHttpClient(std::move(pool));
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
        StartWorker([this, Text, FileName, IsAnimatedGif, AResultEvent, posting, Retry, InReplyTo, AltText] {
            TLowerOnExit lower(posting ? &IsPosting : nullptr);
            try {
                bool refreshed = RefreshIfDue();
                TPostOutcome outcome;
                outcome.MediaRequested = !FileName.empty();
                std::string& mediaId = outcome.MediaId;
                const auto uploadStart = SteadyNow();
                if (v1_AuthState == TAuthState::osAuthorized && !FileName.empty()) {
                    const bool isMp4 = std::filesystem::path(FileName).extension() == ".mp4"; // case as written
                    mediaId = isMp4 || IsAnimatedGif ? DoChunkedUploadMedia_v1(FileName) : DoUploadImage_v1(FileName);
                }
                outcome.UploadTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - uploadStart);
                if (!mediaId.empty() && !AltText.empty()) {
                    const auto altStart = SteadyNow();
                    outcome.AltTextSet =
                        DoSetAltText_v2(mediaId, AltText, static_cast<long>(Retry.AttemptLimit.count()));
                    outcome.AltTextTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - altStart);
                }
                if (posting && IsAnimatedGif) {
                    std::error_code ec;
                    const std::uintmax_t size = std::filesystem::file_size(FileName, ec);
                    // The service needs a moment with a large animation before it can be tweeted.
                    if (!ec && size > LargeGif && !WaitSeconds(10))
                        return;
                }
                const auto postStart = SteadyNow();
                const std::string response = PostWithRetry(Text, mediaId, Retry, InReplyTo, outcome, refreshed);
                outcome.PostTime = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyNow() - postStart);
                if (IsSuccessStatus(outcome.HttpStatus))
                    outcome.TweetId = ReadJsonText(response, "data.id").Text;
                Deliver(AResultEvent, response, refreshed, &outcome);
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

std::string TWrenpost2::PostWithRetry(const std::string& Text, const std::string& MediaId, const TPostRetry& Retry,
                                      const std::string& InReplyTo, TPostOutcome& Outcome, bool& Refreshed)
{
    const bool policy = Retry.MaxAttempts > 1;
    const TRetryPolicy rule = PolicyOf(Retry);
    bool refreshedFor401 = false;
    std::string response, failure;
    // With the policy on, a post that is not taken leaves exactly one error line, which says why.
    auto giveUp = [&](const std::string& why, int attempts) {
        ReportError(FHostSettings, "TWrenpost2.PostTweet",
                    why + " after " + Attempts(attempts) + ", last status " + std::to_string(Outcome.HttpStatus) +
                        (failure.empty() ? "" : " (" + failure + ")"));
    };
    for (int attempt = 1;; ++attempt) {
        THttpHeaders headers;
        const std::optional<std::chrono::milliseconds> limit = AttemptTimeLimit(rule, SteadyNow());
        if (!limit) {
            giveUp("past its deadline", attempt - 1);
            break;
        }
        const long limitMs = static_cast<long>(limit->count());
        failure.clear();
        response = DoPostTweet_v2(Text, MediaId, Outcome.HttpStatus, &headers, limitMs, policy ? &failure : nullptr,
                                  InReplyTo);
        Outcome.Attempts = attempt;
        const TRateLimits told = ReadRateLimits(headers);
        Outcome.RateLimits.TakeNewer(told);
        const long status = Outcome.HttpStatus;
        // A duplicate after an attempt that got no answer: that attempt reached the service.
        if (IsSuccessStatus(status) || ((attempt > 1 || Retry.EarlierAttempt) && IsDuplicateAnswer(status, response))) {
            Outcome.Posted = true;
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
            giveUp("gave up", attempt);
            break;
        }
        if (next.Verdict == TRetryVerdict::PastDeadline) {
            giveUp("past its deadline", attempt);
            break;
        }
        const std::chrono::milliseconds wait = next.Wait;
        ReportInfo(FHostSettings, "TWrenpost2.PostTweet",
                   "attempt " + std::to_string(attempt) + " answered " + std::to_string(status) +
                       (failure.empty() ? "" : " (" + failure + ")") + "; sent again in " +
                       std::to_string(wait.count()) + " ms");
        if (!WaitFor(wait))
            break;
    }
    return response;
}

std::string TWrenpost2::DoPostTweet_v2(const std::string& Text, const std::string& MediaId, long& HttpStatus,
                                       THttpHeaders* Headers, long TimeLimitMs, std::string* Failure,
                                       const std::string& InReplyTo)
{
    HttpStatus = 0;
    try {
        auto client = NewBearerClient(FPool, v2_BearerToken);
        if (TimeLimitMs > 0)
            client->SetTimeLimit(TimeLimitMs);
        const THttpResponse response = client->Post(ApiHost() + "/2/tweets", TweetBody(Text, MediaId, InReplyTo));
        HttpStatus = response.StatusCode;
        if (Headers)
            *Headers = response.Headers;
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
        auto client = NewBearerClient(FPool, v2_BearerToken);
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
        const THttpResponse response = NewBearerClient(FPool, v2_BearerToken)->Get(ApiHost() + "/2/users/me");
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

#include "Clock.h"
#include "HttpText.h"
#include "JsonText.h"
#include "ServiceHosts.h"
#include "Synchronize.h"
#include "TWrenpost2ClassUnit.h"
#include "TweetJson.h"

#include <filesystem>
#include <thread>

namespace wrenpost {

namespace {

constexpr auto kRefreshAge = std::chrono::milliseconds(7000000);
constexpr std::uintmax_t kLargeGif = 5242880;

std::unique_ptr<THttpClient> NewBearerClient(const std::string& bearerToken)
{
    auto client = NewHttpClient();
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
    const bool due = !v2_RefreshedAt || SystemNow() > *v2_RefreshedAt + kRefreshAge;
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
    FHTTPProc = THTTPProc::hpAuth_v2;
    if (Text.empty() || !AResultEvent || !*AResultEvent)
        return;
    const bool posting = IsPostingConfig();
    if (posting)
        IsPosting = true;
    try {
        StartWorker([this, Text, FileName, IsAnimatedGif, AResultEvent, posting] {
            TLowerOnExit lower(posting ? &IsPosting : nullptr);
            try {
                const bool refreshed = RefreshIfDue();
                TPostOutcome outcome;
                outcome.MediaRequested = !FileName.empty();
                std::string& mediaId = outcome.MediaId;
                if (v1_AuthState == TAuthState::osAuthorized && !FileName.empty()) {
                    const bool isMp4 = std::filesystem::path(FileName).extension() == ".mp4"; // case as written
                    mediaId = isMp4 || IsAnimatedGif ? DoChunkedUploadMedia_v1(FileName) : DoUploadImage_v1(FileName);
                }
                if (posting && IsAnimatedGif) {
                    std::error_code ec;
                    const std::uintmax_t size = std::filesystem::file_size(FileName, ec);
                    // The service needs a moment with a large animation before it can be tweeted.
                    if (!ec && size > kLargeGif && !WaitSeconds(10))
                        return;
                }
                const std::string response = DoPostTweet_v2(Text, mediaId, outcome.HttpStatus);
                Deliver(AResultEvent, response, refreshed, &outcome);
            } catch (const std::exception& e) {
                ReportError("TWrenpost2.PostTweet", e.what());
            } catch (...) {
                ReportError("TWrenpost2.PostTweet", "unknown failure");
            }
        });
    } catch (const std::exception& e) {
        if (posting)
            IsPosting = false;
        ReportError("TWrenpost2.PostTweet", e.what());
    }
}

std::string TWrenpost2::DoPostTweet_v2(const std::string& Text, const std::string& MediaId, long& HttpStatus)
{
    HttpStatus = 0;
    try {
        const THttpResponse response =
            NewBearerClient(v2_BearerToken)->Post(ApiHost() + "/2/tweets", TweetBody(Text, MediaId));
        HttpStatus = response.StatusCode;
        LogRateLimit(response.Headers);
        return StreamToText(response.Body);
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.DoPostTweet_v2_2", e.what());
        return {};
    }
}

void TWrenpost2::GetAboutMe(TResultEvent AResultEvent)
{
    if (!AResultEvent || !*AResultEvent)
        return;
    try {
        StartWorker([this, AResultEvent] {
            try {
                const bool refreshed = RefreshIfDue();
                const std::string text = DoGetAboutMe_v2();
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
                ReportError("TWrenpost2.GetAboutMe", e.what());
            } catch (...) {
                ReportError("TWrenpost2.GetAboutMe", "unknown failure");
            }
        });
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.GetAboutMe", e.what());
    }
}

std::string TWrenpost2::DoGetAboutMe_v2()
{
    try {
        const THttpResponse response = NewBearerClient(v2_BearerToken)->Get(ApiHost() + "/2/users/me");
        if (response.StatusCode != 200)
            return {};
        const std::string result = StreamToText(response.Body);
        ReportInfo("TWrenpost2.DoGetAboutMe_2_result", result);
        return result;
    } catch (const std::exception& e) {
        ReportError("TWrenpost2.DoGetAboutMe_2", e.what());
        return {};
    }
}

} // namespace wrenpost

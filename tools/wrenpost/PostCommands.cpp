// `wrenpost post TEXT [--media FILE] [--animated-gif] [--async-upload] [--media-api v1.1|v2] [--retry N]` and
// `wrenpost me`: the library's workers run the exchange; the result comes back here and goes to stdout.
#include "Commands.h"

#include "MainThreadLoop.h"
#include "TokenFolder.h"
#include "wrenpost2/TweetLength.h"

#include <chrono>
#include <iostream>
#include <optional>

namespace {

// A failed post is sent again at most this often, and not after this time.
constexpr int kMostRetries = 2;
constexpr auto kRetryTime = std::chrono::seconds(60);

// What the worker's callback delivered, and what the library said of the post beside it.
struct TWorkerResult
{
    std::optional<std::string> Text;
    std::optional<wrenpost::TPostOutcome> Outcome;
};

// Runs one worker call with the token folder bound, and prints what its callback delivers.
template <typename Start> int RunWorkerCall(const TCommandLine& line, Start start, bool showRateLimit)
{
    try {
        const TTokenFolder folder(line.TokenFolder);
        wrenpost::TWrenpost2 client;
        folder.LoadInto(client);
        folder.SaveChangesOf(client);
        TMainThreadLoop loop;
        TWorkerResult result;
        client.SetPostOutcomeEvent([&result](const wrenpost::TPostOutcome& outcome) { result.Outcome = outcome; });
        start(client, wrenpost::MakeResultEvent([&result](const std::string& text, bool) { result.Text = text; }));
        loop.RunUntil([&] { return !client.WorkersRunning(); });
        if (showRateLimit && result.Text) {
            std::cerr << client.RateLimit();
            std::cerr << "24-hour limit: " << client.RateLimitStr() << "\n";
        }
        if (!result.Text || result.Text->empty()) {
            std::cerr << "wrenpost: no result\n";
            return 1;
        }
        std::cout << *result.Text << std::flush;
        if (result.Text->back() != '\n')
            std::cout << std::endl;
        if (folder.SaveFailed())
            return 1;
        if (result.Outcome && result.Outcome->MediaRequested && result.Outcome->MediaId.empty()) {
            std::cerr << "wrenpost: the tweet went out without its media: the upload failed (see the lines above)\n";
            return kPostedWithoutMedia;
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "wrenpost: " << e.what() << "\n";
        return 1;
    }
}

// Code points of a UTF-8 text, as a user counts characters.
std::size_t CharacterCount(const std::string& text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The service refuses a text over its limit: say so before anything is sent.
bool FitsTheService(const std::string& text)
{
    const int weighted = wrenpost::WeightedTweetLength(text);
    if (weighted <= wrenpost::MaxWeightedTweetLength)
        return true;
    std::cerr << "wrenpost: the text is too long: its " << CharacterCount(text) << " characters weigh " << weighted
              << " as the service counts them (each link 23, Japanese characters and emoji 2), over its limit of "
              << wrenpost::MaxWeightedTweetLength << "; nothing was sent\n";
    return false;
}

int PostUsage()
{
    std::cerr << "usage: wrenpost [--tokens DIR] post TEXT [--media FILE] [--animated-gif] [--async-upload]\n"
                 "                                     [--media-api v1.1|v2] [--retry N]\n";
    return 2;
}

} // namespace

int RunPost(const TCommandLine& line)
{
    if (line.Args.empty())
        return PostUsage();
    const std::string text = line.Args[0];
    std::string media;
    bool animatedGif = false, asyncUpload = false;
    std::optional<wrenpost::TMediaUploadApi> mediaApi;
    std::optional<int> retries;
    for (std::size_t i = 1; i < line.Args.size(); ++i) {
        const std::string& a = line.Args[i];
        if (a == "--media" && i + 1 < line.Args.size() && media.empty())
            media = line.Args[++i];
        else if (a == "--media-api" && i + 1 < line.Args.size() && !mediaApi) {
            mediaApi = wrenpost::ParseMediaUploadApi(line.Args[++i]);
            if (!mediaApi) {
                std::cerr << "wrenpost: --media-api takes \"v1.1\" or \"v2\", not \"" << line.Args[i] << "\"\n";
                return 2;
            }
        }
        else if (a == "--retry" && i + 1 < line.Args.size() && !retries) {
            const std::string& n = line.Args[++i];
            if (n.size() != 1 || n[0] < '0' || n[0] > '0' + kMostRetries) {
                std::cerr << "wrenpost: --retry takes a number from 0 to " << kMostRetries << ", not \"" << n << "\"\n";
                return 2;
            }
            retries = n[0] - '0';
        } else if (a == "--animated-gif")
            animatedGif = true;
        else if (a == "--async-upload")
            asyncUpload = true;
        else
            return PostUsage();
    }
    if (text.empty()) {
        std::cerr << "wrenpost: the tweet text is empty\n";
        return 2;
    }
    try {
        if (!FitsTheService(text))
            return 2;
    } catch (const std::exception& e) {
        std::cerr << "wrenpost: " << e.what() << "\n";
        return 1;
    }
    if (!mediaApi) {
        try {
            mediaApi = wrenpost::MediaUploadApiFromEnvironment();
        } catch (const std::invalid_argument& e) {
            std::cerr << "wrenpost: " << e.what() << "\n";
            return 2;
        }
    }
    return RunWorkerCall(
        line,
        [&](wrenpost::TWrenpost2& client, wrenpost::TResultEvent event) {
            client.AsyncChunkedMediaUpload = asyncUpload;
            client.SetMediaUploadApi(*mediaApi);
            if (retries)
                client.PostTweet(text, media, animatedGif, event,
                                 wrenpost::TPostRetry{1 + *retries, std::chrono::steady_clock::now() + kRetryTime});
            else
                client.PostTweet(text, media, animatedGif, event);
        },
        true);
}

int RunMe(const TCommandLine& line)
{
    if (!line.Args.empty()) {
        std::cerr << "usage: wrenpost [--tokens DIR] me\n";
        return 2;
    }
    return RunWorkerCall(
        line, [](wrenpost::TWrenpost2& client, wrenpost::TResultEvent event) { client.GetAboutMe(event); }, false);
}

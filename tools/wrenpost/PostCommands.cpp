// `wrenpost post TEXT [--media FILE] [--animated-gif] [--async-upload] [--media-api v1.1|v2] [--retry N]` and
// `wrenpost me`: the library's workers run the exchange; the result comes back here and goes to stdout.
#include "Commands.h"

#include "MainThreadLoop.h"
#include "StatusLine.h"
#include "StderrLog.h"
#include "TokenNeeds.h"
#include "UploadProgress.h"
#include "Usage.h"
#include "wrenpost2/TweetLength.h"

#include <chrono>
#include <iostream>
#include <optional>

namespace {

// A failed post is sent again at most this often, and not after this time.
constexpr int MostRetries = 2;
// Counted from the moment RunPost hands the post to the client, so the time spent loading tokens
// does not use it up.
constexpr auto RetryTime = std::chrono::seconds(60);

// What the worker's callback delivered, and what the library said of the post beside it.
struct TWorkerResult
{
    // Unset until the callback has run. RunWorkerCall treats unset and an empty text alike, as no
    // result.
    std::optional<std::string> Text;
    std::optional<wrenpost::TPostOutcome> Outcome;
    std::optional<std::string> Refused; // the answer of a refused request that has no outcome
};

// "remaining / limit" of one window, or nothing unless the answer carried both.
std::optional<std::string> WindowLimit(const wrenpost::TRateWindow& window)
{
    if (!window.Remaining || !window.Limit)
        return std::nullopt;
    return std::to_string(*window.Remaining) + " / " + std::to_string(*window.Limit);
}

// Runs one worker call with the token folder bound, and prints what its callback delivers.
template <typename Start>
int RunWorkerCall(const TCommandLine& line, const TTokenNeeds& needs, Start start, bool showRateLimit)
{
    // The order matters: tokens first, then the callbacks, then the start, then the wait, and the
    // result is read only after that. An exception from any step ends as one line on stderr and
    // exit code 1.
    try {
        const TTokenFolder folder(line.TokenFolder);
        wrenpost::TWrenpost2 client(StderrHostSettings());
        if (!LoadTokensFor(folder, client, needs))
            return ExitNoTokens;
        // Set once loading has succeeded, so a folder whose documents could not be read is not
        // written to by this client.
        folder.SaveChangesOf(client);
        TUploadProgress progress;
        if (statusline::StderrIsTerminal())
            client.SetUploadProgressEvent(
                [&progress](std::uint64_t sent, std::uint64_t total) { progress.Update(sent, total); });
        TMainThreadLoop loop;
        TWorkerResult result;
        client.SetPostOutcomeEvent([&result](const wrenpost::TPostOutcome& outcome) { result.Outcome = outcome; });
        start(client, wrenpost::MakeResultEvent([&result](const std::string& text, bool) { result.Text = text; }),
              [&result](long, const std::string& answer) { result.Refused = answer; });
        // The callbacks above hold references to locals of this function, so the wait must last
        // until no worker runs. After it, result can be read without a lock.
        loop.RunUntil([&] { return !client.WorkersRunning(); });
        // Set by commands that pass on the refused callback, as RunMe does. The service's answer
        // still goes to stdout, and the exit code alone marks it as a refusal.
        if (result.Refused) {
            std::cout << *result.Refused << std::flush;
            if (!result.Refused->empty() && result.Refused->back() != '\n')
                std::cout << std::endl;
            return ExitRefused;
        }
        // An upload that broke off before its last byte leaves its progress line open. The lines
        // below go straight to std::cerr and would otherwise run into it.
        statusline::EndProgress();
        if (showRateLimit && result.Text) {
            // Limits go to stderr, so that stdout carries nothing but the service's answer and can
            // be piped.
            std::cerr << client.RateLimit();
            if (result.Outcome) {
                if (const auto limit = WindowLimit(result.Outcome->RateLimits.App24h))
                    std::cerr << "24-hour limit: " << *limit << "\n";
                if (const auto limit = WindowLimit(result.Outcome->RateLimits.User24h))
                    std::cerr << "user 24-hour limit: " << *limit << "\n";
            }
        }
        // This test also protects the call of back() below, which needs a text that is not empty.
        if (!result.Text || result.Text->empty()) {
            std::cerr << "wrenpost: no result\n";
            return 1;
        }
        std::cout << *result.Text << std::flush;
        if (result.Text->back() != '\n')
            std::cout << std::endl;
        // Checked after the answer is printed, because the request has already been carried out.
        // The save handler has written the reason by now, so the exit code is all that is left to
        // report.
        if (folder.SaveFailed())
            return 1;
        // Tested before the media, so that a refused post with a failed upload counts as refused
        // and not as a tweet that went out without its media.
        if (result.Outcome && !result.Outcome->Posted && result.Outcome->HttpStatus != 0)
            return ExitRefused;
        if (result.Outcome && result.Outcome->MediaRequested && result.Outcome->MediaId.empty()) {
            std::cerr << "wrenpost: the tweet went out without its media: the upload failed (see the lines above)\n";
            return ExitPostedWithoutMedia;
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
    // Continuation bytes have the form 10xxxxxx and are skipped, so each code point counts once,
    // at its first byte. For "é", bytes C3 A9, C3 & C0 is C0 and counts, while A9 & C0 is 80 and
    // does not.
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// The service refuses a text over its limit: say so before anything is sent.
bool FitsTheService(const std::string& text)
{
    const int weighted = wrenpost::WeightedTweetLength(text);
    // A text that weighs exactly the limit still fits.
    if (weighted <= wrenpost::MaxWeightedTweetLength)
        return true;
    std::cerr << "wrenpost: the text is too long: its " << CharacterCount(text) << " characters weigh " << weighted
              << " as the service counts them (each link 23, Japanese characters and emoji 2), over its limit of "
              << wrenpost::MaxWeightedTweetLength << "; nothing was sent\n";
    return false;
}

} // namespace

// Checks the arguments, the text's length and the upload protocol before RunWorkerCall touches the
// token folder, so a wrong command line costs no request. The first argument is taken as the text
// even when it begins with dashes; options follow it in any order.
int RunPost(const TCommandLine& line)
{
    if (line.Args.empty())
        return UsageError("post");
    const std::string text = line.Args[0];
    std::string media;
    bool animatedGif = false, asyncUpload = false;
    std::optional<wrenpost::TMediaUploadApi> mediaApi;
    std::optional<int> retries;
    for (std::size_t i = 1; i < line.Args.size(); ++i) {
        const std::string& a = line.Args[i];
        // The value options share this pattern: a value must follow, and ++i steps over it so that
        // it is not read as an option itself. Without a value, or when the option was already
        // given one, the chain falls through to the usage error.
        if (a == "--media" && i + 1 < line.Args.size() && media.empty())
            media = line.Args[++i];
        else if (a == "--media-api" && i + 1 < line.Args.size() && !mediaApi) {
            mediaApi = wrenpost::ParseMediaUploadApi(line.Args[++i]);
            if (!mediaApi) {
                std::cerr << "wrenpost: --media-api takes \"v1.1\" or \"v2\", not \"" << line.Args[i] << "\"\n";
                return 2;
            }
        } else if (a == "--retry" && i + 1 < line.Args.size() && !retries) {
            const std::string& n = line.Args[++i];
            // The length is tested first, so n[0] is read only when there is exactly one
            // character. With MostRetries at 2, "0", "1" and "2" pass, while "", "3", "02" and
            // "-1" are refused. MostRetries must stay a single digit for this test to work.
            if (n.size() != 1 || n[0] < '0' || n[0] > '0' + MostRetries) {
                std::cerr << "wrenpost: --retry takes a number from 0 to " << MostRetries << ", not \"" << n << "\"\n";
                return 2;
            }
            retries = n[0] - '0';
        } else if (a == "--animated-gif")
            animatedGif = true;
        else if (a == "--async-upload")
            asyncUpload = true;
        else
            return UsageError("post");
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
    // The environment is consulted only without --media-api, so a bad value there cannot stop a
    // command that names its protocol. From here on mediaApi is set, which the lambda below relies
    // on when it dereferences it.
    if (!mediaApi) {
        try {
            mediaApi = wrenpost::MediaUploadApiFromEnvironment();
        } catch (const std::invalid_argument& e) {
            std::cerr << "wrenpost: " << e.what() << "\n";
            return 2;
        }
    }
    // The OAuth 1.0a tokens are demanded only with media, so a plain text post works with the
    // OAuth 2.0 tokens alone. The refused callback is left unused here: a refused post is
    // recognised by its outcome instead.
    return RunWorkerCall(
        line, TTokenNeeds{.Tokens_v1 = !media.empty(), .Tokens_v2 = true},
        [&](wrenpost::TWrenpost2& client, wrenpost::TResultEvent event, const wrenpost::TRefusedEvent&) {
            client.AsyncChunkedMediaUpload = asyncUpload;
            client.SetMediaUploadApi(*mediaApi);
            // The count includes the first attempt: --retry 2 passes 3, and --retry 0 passes 1.
            if (retries)
                client.PostTweet(text, media, animatedGif, event,
                                 wrenpost::TPostRetry{1 + *retries, std::chrono::steady_clock::now() + RetryTime});
            else
                client.PostTweet(text, media, animatedGif, event);
        },
        true);
}

// Passes the refused callback on, so a refusal reaches stdout with its own exit code. No post is
// made, so no outcome or rate limits are expected.
int RunMe(const TCommandLine& line)
{
    if (!line.Args.empty())
        return UsageError("me");
    return RunWorkerCall(
        line, TTokenNeeds{.Tokens_v2 = true},
        [](wrenpost::TWrenpost2& client, wrenpost::TResultEvent event, const wrenpost::TRefusedEvent& refused) {
            client.GetAboutMe(event, refused);
        },
        false);
}

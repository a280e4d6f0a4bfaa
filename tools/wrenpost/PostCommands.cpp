// `wrenpost post TEXT [--media FILE] [--animated-gif] [--async-upload]` and `wrenpost me`: the
// library's workers run the exchange; the result comes back here and goes to stdout.
#include "Commands.h"

#include "MainThreadLoop.h"
#include "TokenFolder.h"

#include <iostream>
#include <optional>

namespace {

// Runs one worker call with the token folder bound, and prints what its callback delivers.
template <typename Start> int RunWorkerCall(const TCommandLine& line, Start start, bool showRateLimit)
{
    try {
        const TTokenFolder folder(line.TokenFolder);
        wrenpost::TWrenpost2 client;
        folder.LoadInto(client);
        folder.SaveChangesOf(client);
        TMainThreadLoop loop;
        std::optional<std::string> result;
        start(client, wrenpost::MakeResultEvent([&result](const std::string& text, bool) { result = text; }));
        loop.RunUntil([&] { return !client.WorkersRunning(); });
        if (showRateLimit && result) {
            std::cerr << client.RateLimit();
            std::cerr << "24-hour limit: " << client.RateLimitStr() << "\n";
        }
        if (!result || result->empty()) {
            std::cerr << "wrenpost: no result\n";
            return 1;
        }
        std::cout << *result << std::flush;
        if (result->back() != '\n')
            std::cout << std::endl;
        return folder.SaveFailed() ? 1 : 0;
    } catch (const std::exception& e) {
        std::cerr << "wrenpost: " << e.what() << "\n";
        return 1;
    }
}

int PostUsage()
{
    std::cerr << "usage: wrenpost [--tokens DIR] post TEXT [--media FILE] [--animated-gif] [--async-upload]\n";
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
    for (std::size_t i = 1; i < line.Args.size(); ++i) {
        const std::string& a = line.Args[i];
        if (a == "--media" && i + 1 < line.Args.size() && media.empty())
            media = line.Args[++i];
        else if (a == "--animated-gif")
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
    return RunWorkerCall(
        line,
        [&](wrenpost::TWrenpost2& client, wrenpost::TResultEvent event) {
            client.AsyncChunkedMediaUpload = asyncUpload;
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

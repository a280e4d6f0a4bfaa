// Latency from the receiver's DATA message to the tweet request reaching the service.
//
// bench_warning_latency: 100 warnings on loopback: Tremlark runs as its own process, the emulator
// and the receiver's side run here. Prints the median and the 99th percentile, then the same for
// 100 more warnings of which every tenth's first post is answered 503 (measured to the post the
// service takes), then 30 warnings with a map posted to X, Misskey and Bluesky at once, each network's
// time apart.
// bench_warning_latency --rtt MS: the same road to X, Misskey and Bluesky, each service MS
// milliseconds of round trip away (see RoundTripLatency.h).
// bench_warning_latency --feed dmdata|p2pquake [--rtt MS]: Tremlark hears the feed emulator
// instead of the receiver (see FeedLatency.h).
#include "EmulatorHosts.h"
#include "FeedLatency.h"
#include "InfoLog.h"
#include "Percentile.h"
#include "RoundTripLatency.h"
#include "TremlarkProcess.h"
#include "emulator/Emulator.h"
#include "platform/PeerMessageSender.h"
#include "quake/MemoryMappedFileUnit.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using latencybench::Percentile;
using Clock = std::chrono::steady_clock;
constexpr int Records = 100;
const char* Warning = "0,20140413181612,7,1,20140413181702,20140413224802,20140413224902,福島県沖,289,"
                      "37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,,98";

// Arrival times of the tweet requests the service took; while Failing, every tenth warning's
// first post is refused with 503 instead.
struct Arrivals
{
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<Clock::time_point> Times;
    bool Failing = false;
    bool Refused = false;  // the current warning's first post was refused
    std::size_t Start = 0; // the first warning of the failing run

    bool Refuse()
    {
        std::lock_guard guard(Lock);
        Refused = Failing && !Refused && (Times.size() - Start) % 10 == 0;
        return Refused;
    }

    bool WaitFor(std::size_t count, std::chrono::seconds limit)
    {
        std::unique_lock guard(Lock);
        return Changed.wait_for(guard, limit, [&] { return Times.size() >= count; });
    }
};

// Tremlark again, this time with Misskey and Bluesky on and a map with every warning: the time from
// the DATA message to X's post, Misskey's note and Bluesky's post, each network on its own.
constexpr int MapRecords = 30;
struct TPerNetwork
{
    std::vector<double> X, Misskey, Bluesky;
};

std::optional<TPerNetwork> MeasureWithMap(emulator::TEmulator& server, Arrivals& arrivals,
                                          const latencybench::TScratchTree& tree, tremlark::TMMFileStringList& block)
{
    emulator::TMisskeySettings misskey;
    misskey.Token = "bench-token";
    server.EnableMisskey(misskey);
    const emulator::TBlueskySettings bluesky;
    server.EnableBluesky(bluesky);
    std::ofstream(tree.App / "Tremlark.ini")
        << "[Misskey]\r\nEnabled=1\r\nServer=" << server.BaseUrl() << "\r\nVisibility=public\r\n"
        << "[Bluesky]\r\nEnabled=1\r\nService=" << server.BaseUrl() << "\r\nHandle=" << bluesky.Handle << "\r\n";
    std::ofstream(tree.App / "MisskeyToken.txt") << misskey.Token;
    std::ofstream(tree.App / "BlueskyPassword.txt") << bluesky.AppPassword;
    std::filesystem::create_directories(tree.App / "UpImages");
    std::ofstream(tree.App / "UpImages" / "Img0001.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(60000, 'm'); // a map's usual size
    std::string record = Warning;
    record.replace(record.rfind(",,"), 2, ",0001,");
    {
        std::lock_guard guard(arrivals.Lock);
        arrivals.Failing = false;
        arrivals.Times.clear();
    }
    block.Clear();
    const pid_t tremlark = latencybench::StartTremlark(tree);
    if (tremlark == 0)
        return std::nullopt;
    platform::TPeerMessageSender receiver(tremlark::PeerChannel());
    TPerNetwork latencies;
    auto wallMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    for (int i = 0; i < MapRecords; ++i) {
        if (i % 30 == 0 && i > 0) {
            block.Clear();
            receiver.Send(tremlark::peer_message::FatInit, 0, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        block.Add(QString::fromStdString(record));
        const auto sent = Clock::now();
        const long long sentWall = wallMs();
        receiver.Send(tremlark::peer_message::Data, 0, 0);
        const bool xArrived = arrivals.WaitFor(static_cast<std::size_t>(i + 1), std::chrono::seconds(10));
        const auto limit = Clock::now() + std::chrono::seconds(10);
        const auto count = static_cast<std::size_t>(i + 1);
        while ((server.MisskeyNotes().size() < count || server.BlueskyPosts().size() < count) && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto notes = server.MisskeyNotes();
        const auto posts = server.BlueskyPosts();
        if (!xArrived || notes.size() < count || posts.size() < count) {
            std::fprintf(stderr, "warning %d with a map never reached %s\n", i + 1,
                         !xArrived              ? "X"
                         : notes.size() < count ? "Misskey"
                                                : "Bluesky");
            kill(tremlark, SIGTERM);
            latencybench::AwaitEnd(tremlark, 10);
            return std::nullopt;
        }
        std::lock_guard guard(arrivals.Lock);
        latencies.X.push_back(
            std::chrono::duration<double, std::milli>(arrivals.Times[static_cast<std::size_t>(i)] - sent).count());
        latencies.Misskey.push_back(static_cast<double>(notes[static_cast<std::size_t>(i)].ReceivedMs - sentWall));
        latencies.Bluesky.push_back(static_cast<double>(posts[static_cast<std::size_t>(i)].ReceivedMs - sentWall));
    }
    receiver.Send(tremlark::peer_message::Close, 0, 0);
    latencybench::AwaitEnd(tremlark, 30);
    return latencies;
}

// The program's own work before one network's first request, step by step, from its log lines.
void PrintLocalWork(const char* network, const std::vector<std::vector<double>>& steps)
{
    if (steps.empty() || steps[0].empty()) {
        std::printf("  no lines of the program's own work before %s's first request\n", network);
        return;
    }
    std::printf("  the program's own work before %s's first request, %zu posts (median / p99 ms):\n", network,
                steps[0].size());
    for (std::size_t i = 0; i < latencybench::LocalStepNames.size(); ++i)
        std::printf("    %-38s %6.2f / %6.2f%s\n", latencybench::LocalStepNames[i], Percentile(steps[i], 0.5),
                    Percentile(steps[i], 0.99), i == 0 ? "   (goal <= 5 ms at the median)" : "");
}

int RunOnLoopback()
{
    const auto tree = latencybench::MakeScratchTree();
    if (!tree)
        return 1;
    const std::filesystem::path root = tree->Root, app = tree->App;

    emulator::TEmulator server;
    server.Start(0);
    emulator::TOAuthSettings settings;
    settings.RedirectUri = server.BaseUrl() + "/home";
    server.EnableOAuth(settings);
    server.EnableApi({});
    server.SetResponse("/home", {200, {}, "welcome"});
    Arrivals arrivals;
    server.SetHandler("/2/tweets", [&arrivals](const emulator::TRecordedRequest&) {
        if (arrivals.Refuse())
            return emulator::TCannedResponse{503, {}, R"({"title":"Service Unavailable","status":503})"};
        {
            std::lock_guard guard(arrivals.Lock);
            arrivals.Times.push_back(Clock::now());
        }
        arrivals.Changed.notify_all();
        return emulator::TCannedResponse{201, {}, R"({"data":{"id":"1","text":"t"}})"};
    });
    testsupport::UseEmulatorHosts(server);
    if (!latencybench::AuthorizeInto(server, settings, app)) {
        std::fprintf(stderr, "authorisation against the emulator failed\n");
        return 1;
    }

    // The receiver's block exists before Tremlark starts, or Tremlark never sees it.
    tremlark::TMMFileStringList block(true, false);
    const pid_t tremlark = latencybench::StartTremlark(*tree);
    if (tremlark == 0)
        return 1;

    platform::TPeerMessageSender receiver(tremlark::PeerChannel());
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(0, 249); // DATA lands at uneven moments, as a receiver's does
    int sentSoFar = 0;
    // One run of Records warnings; the latencies, or nothing when one never reached the service.
    auto measure = [&]() -> std::optional<std::vector<double>> {
        std::vector<double> latencies;
        for (int i = 0; i < Records; ++i, ++sentSoFar) {
            if (sentSoFar % 30 == 0 && sentSoFar > 0) { // the block holds 31 texts: empty it as the receiver does
                block.Clear();
                receiver.Send(tremlark::peer_message::FatInit, 0, 0);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            block.Add(QString::fromUtf8(Warning));
            const auto sent = Clock::now();
            receiver.Send(tremlark::peer_message::Data, 0, 0);
            if (!arrivals.WaitFor(static_cast<std::size_t>(sentSoFar + 1), std::chrono::seconds(10))) {
                std::fprintf(stderr, "warning %d never reached the service\n", sentSoFar + 1);
                return std::nullopt;
            }
            std::lock_guard guard(arrivals.Lock);
            latencies.push_back(
                std::chrono::duration<double, std::milli>(arrivals.Times[static_cast<std::size_t>(sentSoFar)] - sent)
                    .count());
        }
        return latencies;
    };
    const auto faultFree = measure();
    {
        std::lock_guard guard(arrivals.Lock);
        arrivals.Failing = true;
        arrivals.Start = arrivals.Times.size();
    }
    const auto failing = faultFree ? measure() : std::nullopt;
    if (!failing) {
        kill(tremlark, SIGTERM);
        return 1;
    }
    receiver.Send(tremlark::peer_message::Close, 0, 0);
    int status = 0;
    waitpid(tremlark, &status, 0);
    const std::vector<std::vector<double>> steps = latencybench::PostSteps(app / "TremlarkInfo.log", Records);
    const auto withMap = MeasureWithMap(server, arrivals, *tree, block);
    // X's lines: the text-only runs' first, then those with a map; the other networks' are all of the map run.
    const std::filesystem::path infoLog = app / "TremlarkInfo.log";
    const auto xTextWork = latencybench::LocalSteps(infoLog, "X", 0, Records);
    const std::size_t xMapFrom = 2 * static_cast<std::size_t>(Records);
    const std::vector<std::pair<const char*, std::vector<std::vector<double>>>> mapWork = {
        {"X", latencybench::LocalSteps(infoLog, "X", xMapFrom, MapRecords)},
        {"Misskey", latencybench::LocalSteps(infoLog, "Misskey", 0, MapRecords)},
        {"Bluesky", latencybench::LocalSteps(infoLog, "Bluesky", 0, MapRecords)}};
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    std::printf("DATA message to tweet request, %d warnings on loopback (text only)\n", Records);
    std::printf("  median %.1f ms   (target <= 15 ms)\n", Percentile(*faultFree, 0.5));
    std::printf("  p99    %.1f ms   (target <= 40 ms)\n", Percentile(*faultFree, 0.99));
    std::printf("  min %.1f ms, max %.1f ms\n", Percentile(*faultFree, 0.0), Percentile(*faultFree, 1.0));
    if (steps.size() == latencybench::StepNames.size() && !steps[0].empty()) {
        std::printf("  steps inside Tremlark, from its information log (median / p99, whole ms, to the answer):\n");
        for (std::size_t i = 0; i < latencybench::StepNames.size(); ++i)
            std::printf("    %-36s %4.0f / %4.0f\n", latencybench::StepNames[i], Percentile(steps[i], 0.5),
                        Percentile(steps[i], 0.99));
    }
    PrintLocalWork("X", xTextWork);
    std::printf("DATA message to the post the service took, %d more warnings, every tenth's first post "
                "answered 503\n",
                Records);
    std::printf("  median %.1f ms\n", Percentile(*failing, 0.5));
    std::printf("  p99    %.1f ms   (target < 2500 ms)\n", Percentile(*failing, 0.99));
    std::printf("  min %.1f ms, max %.1f ms\n", Percentile(*failing, 0.0), Percentile(*failing, 1.0));
    std::printf("  warnings lost: %d of %d\n", Records - static_cast<int>(failing->size()), Records);
    if (!withMap)
        return 1;
    std::printf("DATA message to each network's post, %d warnings with a map, posted to X, Misskey and Bluesky at "
                "once\n",
                MapRecords);
    std::printf("  X       (upload, post)     median %.1f ms, p99 %.1f ms\n", Percentile(withMap->X, 0.5),
                Percentile(withMap->X, 0.99));
    std::printf("  Misskey (drive file, note) median %.1f ms, p99 %.1f ms\n", Percentile(withMap->Misskey, 0.5),
                Percentile(withMap->Misskey, 0.99));
    std::printf("  Bluesky (blob, record)     median %.1f ms, p99 %.1f ms\n", Percentile(withMap->Bluesky, 0.5),
                Percentile(withMap->Bluesky, 0.99));
    for (const auto& [network, work] : mapWork)
        PrintLocalWork(network, work);
    return 0;
}

// "--rtt MS" and "--feed dmdata|p2pquake", each at most once, in either order.
struct TOptions
{
    std::optional<std::chrono::milliseconds> Rtt;
    std::optional<latencybench::TFeedSource> Feed;
};

std::optional<TOptions> ParseOptions(int argc, char** argv)
{
    TOptions options;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = i + 1 < argc ? argv[i + 1] : "";
        if (name == "--rtt" && !options.Rtt && !value.empty() && value.size() <= 5 &&
            value.find_first_not_of("0123456789") == std::string::npos && std::stoi(value) > 0)
            options.Rtt = std::chrono::milliseconds(std::stoi(value));
        else if (name == "--feed" && !options.Feed && (value == "dmdata" || value == "p2pquake"))
            options.Feed = value == "dmdata" ? latencybench::TFeedSource::Dmdata : latencybench::TFeedSource::P2pquake;
        else
            return std::nullopt;
    }
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<TOptions> options = ParseOptions(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: bench_warning_latency [--rtt MS] [--feed dmdata|p2pquake]\n");
        return 2;
    }
    if (options->Feed)
        return latencybench::RunFeedLatency(*options->Feed, options->Rtt);
    if (options->Rtt)
        return latencybench::RunRoundTrip(*options->Rtt);
    return RunOnLoopback();
}

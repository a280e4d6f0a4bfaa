// A closing host sets Terminating, waits until the client's workers have ended and frees the
// client while parallel segment uploads may still run. Built with sanitizers, any touch of the
// freed client by a worker or segment shows up here.
#include "EmulatorFixture.h"
#include "LogCapture.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/Synchronize.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

using namespace wrenpost;

namespace {

void WriteFile(const std::filesystem::path& path, std::size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, 'v');
}

class WorkerLifetimeTest : public ServiceEmulatorSuite
{
protected:
    void SetUp() override
    {
        ServiceEmulatorSuite::SetUp();
        Server->EnableOAuth(emulator::TOAuthSettings{});
        Terminating = false;
    }
    void TearDown() override
    {
        Terminating = false;
        ClockSources() = {};
        ServiceEmulatorSuite::TearDown();
    }
    LogCapture Log;
    testsupport::TempFolder Folder;
};

} // namespace

TEST_F(WorkerLifetimeTest, TerminatingEndsTheWaitAfterALargeGifWithoutPostOrCallback)
{
    WriteFile(Folder / "big.gif", 5242881);
    // The worker reads the steady clock before and after the media upload (none here: there are no
    // OAuth 1.0a credentials); the second read is right before the wait a large animation gets.
    std::atomic<int> clockReads{0};
    ClockSources().SteadyNow = [&clockReads] {
        ++clockReads;
        return std::chrono::steady_clock::now();
    };
    auto client = std::make_unique<TWrenpost2>(Log.Host());
    std::atomic<int> callbacks{0};
    client->PostTweet("text", (Folder / "big.gif").string(), true,
                      MakeResultEvent([&](const std::string&, bool) { ++callbacks; }));
    EXPECT_TRUE(IsPosting);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return clockReads >= 2; })); // in the wait, after the due refresh
    EXPECT_FALSE(RequestsTo("/2/oauth2/token").empty());
    Terminating = true;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !client->WorkersRunning(); }, std::chrono::seconds(5)));
    client.reset();
    EXPECT_FALSE(IsPosting);
    EXPECT_EQ(callbacks, 0);
    EXPECT_TRUE(RequestsTo("/2/tweets").empty());
}

TEST_F(WorkerLifetimeTest, ParallelSegmentsOutliveTheClientSafely)
{
    InstallSynchronizeHook(nullptr); // results run on the worker; no user-interface thread here
    std::atomic<int> appends{0};
    Server->SetHandler("/1.1/media/upload.json", [&](const emulator::TRecordedRequest& r) -> emulator::TCannedResponse {
        if (r.Body.find("APPEND") != std::string::npos) {
            ++appends;
            std::this_thread::sleep_for(std::chrono::seconds(4));
            return {204, {}, ""};
        }
        return {200, {}, R"({"media_id":7,"media_id_string":"7"})"};
    });
    Answer("/2/tweets", {201, {}, R"({"data":{"id":"1","text":"t"}})"});
    WriteFile(Folder / "clip.mp4", 3 * 4194304 + 10);

    auto client = std::make_unique<TWrenpost2>(Log.Host());
    client->Set_v1_Tokens(
        R"({"consumer_key":"k","consumer_key_secret":"s","access_token":"a","access_token_secret":"b"})");
    client->v2_RefreshedAt = SystemNow(); // no refresh
    client->AsyncChunkedMediaUpload = true;
    std::atomic<int> callbacks{0};
    client->PostTweet("text", (Folder / "clip.mp4").string(), false,
                      MakeResultEvent([&](const std::string&, bool) { ++callbacks; }));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return appends >= 4; }));
    Terminating = true; // the segment wait gives up; the tweet goes out with its text alone
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !client->WorkersRunning(); }, std::chrono::seconds(10)));
    EXPECT_GT(InFlightCount.load(), 0); // segments still running
    client.reset();
    ASSERT_TRUE(testsupport::WaitUntil([] { return InFlightCount == 0; }));
    EXPECT_EQ(callbacks, 1);
    const auto tweets = RequestsTo("/2/tweets");
    ASSERT_EQ(tweets.size(), 1u);
    EXPECT_EQ(tweets[0].Body, R"({"text":"text"})");
}

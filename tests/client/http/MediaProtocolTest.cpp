// Both media upload protocols through the posting path, and uploads whose phases the service
// refuses: a failed phase never lets media that was not completed into a tweet.
#include "PostingFixture.h"
#include "UiThread.h"

#include <algorithm>

using emulator::TFault;
using emulator::TProcessingStep;

namespace {

// Sends the same files through the v1.1 and the v2 upload endpoints and compares requests, media
// records, tweets and logs. The v1.1 phases share one path and differ in a form field, while v2
// gives most phases a path of their own; helpers turn both into one list of phase names, so that
// one expectation can serve both protocols. Failures are made by faults that let a number of
// requests to a path through first, and that number depends on the protocol. One client runs
// through the cases, so protocol and mode are set before each upload.
constexpr std::size_t Segment = 4194304;

struct Protocol
{
    TMediaUploadApi Api;
    const char* Name;
};
const Protocol Protocols[] = {{TMediaUploadApi::v1_1, "v1.1"}, {TMediaUploadApi::v2, "v2"}};

// A prefix test, which takes in /2/media/upload itself and the paths below it, such as
// /2/media/upload/initialize, but not /2/media/metadata.
bool IsV2Path(const std::string& path)
{
    return path.rfind("/2/media/upload", 0) == 0;
}

class MediaProtocolTest : public AuthorizedClientSuite
{
protected:
    // The upload requests in arrival order, by their phase: INIT, APPEND, FINALIZE, STATUS, or
    // UPLOAD for a simple upload.
    static std::vector<std::string> UploadSteps()
    {
        std::vector<std::string> steps;
        for (const auto& r : Server->Requests()) {
            // The phase is in the body for v1.1 and in the path for v2. STATUS is told by its GET
            // in both, and requests to other paths, such as the tweet itself, are left out.
            if (r.Path == "/1.1/media/upload.json")
                steps.push_back(r.Method == "GET" ? "STATUS" : V1Command(r.Body));
            else if (IsV2Path(r.Path))
                steps.push_back(r.Method == "GET" ? "STATUS" : V2Step(r.Path));
        }
        return steps;
    }
    // Takes the value of the form field "command", from the blank line after its name to the next
    // line end, so a segment's body gives APPEND. A simple upload has no such field and gives
    // UPLOAD.
    static std::string V1Command(const std::string& body)
    {
        const std::string marker = "name=\"command\"\r\n\r\n";
        const auto at = body.find(marker);
        if (at == std::string::npos)
            return "UPLOAD";
        const auto start = at + marker.size();
        return body.substr(start, body.find("\r\n", start) - start);
    }
    // Goes by the last part of the path: /2/media/upload/7/append gives APPEND, and
    // /2/media/upload, whose last part is "upload", gives UPLOAD.
    static std::string V2Step(const std::string& path)
    {
        const std::string last = path.substr(path.rfind('/') + 1);
        if (last == "initialize")
            return "INIT";
        if (last == "append" || last == "finalize")
            return last == "append" ? "APPEND" : "FINALIZE";
        return "UPLOAD";
    }

    // Posts one tweet with a file through the worker; the tweet the service created.
    emulator::TPostedTweet PostWith(const std::string& text, const std::string& file, bool animatedGif)
    {
        // Has to live until the post is over, since the result is delivered on it.
        UiThread ui;
        ResultProbe probe;
        Post(text, file, animatedGif, probe);
        EXPECT_TRUE(probe.Result.has_value());
        const auto tweets = Server->Tweets();
        // The last tweet is recognised by its text alone, so callers need a different text for
        // each post. With a repeated one, a post that failed would be taken for the earlier tweet.
        if (tweets.empty() || tweets.back().Text != text) {
            // ASSERT macros return without a value and cannot be used in a function that returns
            // one. The failure is recorded instead, and the caller goes on with an empty tweet.
            ADD_FAILURE() << "no tweet \"" << text << "\"";
            return {};
        }
        return tweets.back();
    }
};

TEST_F(MediaProtocolTest, EveryKindOfMediaReachesATweetInBothProtocolsAndModes)
{
    struct Media
    {
        std::string File;
        std::size_t Size;
        bool AnimatedGif;
        std::string Type, Category;
        std::size_t Segments; // 0: a simple upload
    };
    // The video is 2 * 4194304 + 1000 = 8389608 bytes, two full segments and one of 1000 bytes.
    // The animation fits in one segment but is still sent in phases, unlike the picture.
    const Media media[] = {
        {"map.png", 3000, false, "image/png", "", 0},
        {"clip.mp4", 2 * Segment + 1000, false, "video/mp4", "tweet_video", 3},
        {"anim.gif", 5000, true, "image/gif", "tweet_gif", 1},
    };
    // Two protocols, two modes and three files make twelve posts, with protocol, mode and file in
    // each text to keep them apart.
    for (const Protocol& protocol : Protocols)
        for (const bool async : {false, true})
            for (const Media& m : media) {
                SCOPED_TRACE(std::string(protocol.Name) + (async ? " parallel " : " sequential ") + m.File);
                Server->ClearRequests();
                Client.SetMediaUploadApi(protocol.Api);
                Client.AsyncChunkedMediaUpload = async;
                const std::string bytes = WriteMedia(Folder / m.File, m.Size);
                const auto tweet = PostWith(protocol.Name + std::string(async ? " parallel " : " sequential ") + m.File,
                                            (Folder / m.File).string(), m.AnimatedGif);
                // Guards the use of MediaIds[0] below, which an empty list would not allow.
                ASSERT_EQ(tweet.MediaIds.size(), 1u);
                const auto records = Server->Media();
                const auto record = std::find_if(records.begin(), records.end(),
                                                 [&](const auto& r) { return r.Id == tweet.MediaIds[0]; });
                ASSERT_NE(record, records.end());
                // Expected of the simple upload too, although it has no FINALIZE request.
                EXPECT_TRUE(record->Finalized);
                EXPECT_EQ(record->Sha256, Sha256Hex(bytes));
                EXPECT_EQ(record->MediaType, m.Type);
                EXPECT_EQ(record->Category, protocol.Api == TMediaUploadApi::v2 && m.Segments == 0 ? "" : m.Category);
                EXPECT_EQ(record->Segments.size(), m.Segments);
                // Every upload request went to the protocol's own endpoints.
                for (const auto& r : Server->Requests()) {
                    if (r.Path != "/2/tweets") {
                        EXPECT_EQ(IsV2Path(r.Path), protocol.Api == TMediaUploadApi::v2) << r.Path;
                    }
                }
            }
    EXPECT_EQ(Log.Errors, std::vector<std::string>{});
}

// Progress counts the file's bytes as the service takes them, on the uploading worker alone, in
// both protocols and modes; a failed segment leaves it short of the whole.
TEST_F(MediaProtocolTest, UploadProgressCountsTheBytesTheServiceTookOnTheWorker)
{
    struct Case
    {
        const char* File;
        std::size_t Size;
        bool Async;
        bool FailSecondSegment;
        std::vector<std::uint64_t> Sequence; // empty: parallel, only first, last and order are known
    };
    const std::size_t video = 2 * Segment + 1000;
    // A figure is reported before anything is sent and then after each segment taken: 0, 4194304,
    // 8388608, 8389608 for the video. When the second segment is refused the third is not sent, so
    // the figures end at 4194304.
    const Case cases[] = {
        {"map.png", 3000, false, false, {0, 3000}},
        {"clip.mp4", video, false, false, {0, Segment, 2 * Segment, video}},
        {"clip.mp4", video, true, false, {}},
        {"clip.mp4", video, false, true, {0, Segment}},
    };
    struct Call
    {
        std::uint64_t Sent, Total;
        std::thread::id Thread;
    };
    std::mutex lock;
    std::vector<Call> calls;
    // Installed once for all cases and refers to the locals above. The lock is needed because the
    // calls come from a worker thread.
    Client.SetUploadProgressEvent([&](std::uint64_t sent, std::uint64_t total) {
        std::lock_guard guard(lock);
        calls.push_back({sent, total, std::this_thread::get_id()});
    });
    for (const Protocol& protocol : Protocols)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(protocol.Name) + " " + c.File + (c.Async ? " parallel" : " sequential") +
                         (c.FailSecondSegment ? " failing" : ""));
            const bool v2 = protocol.Api == TMediaUploadApi::v2;
            Server->ClearFaults();
            if (c.FailSecondSegment)
                Server->InjectFault(v2 ? "/2/media/upload/*/append" : "/1.1/media/upload.json",
                                    TFault{TFault::Kind::Status, 503, v2 ? 1 : 2, 1, {}});
            Client.SetMediaUploadApi(protocol.Api);
            Client.AsyncChunkedMediaUpload = c.Async;
            WriteMedia(Folder / c.File, c.Size);
            calls.clear();
            UiThread ui;
            ResultProbe probe;
            Post("progress", (Folder / c.File).string(), false, probe);

            std::lock_guard guard(lock);
            ASSERT_FALSE(calls.empty());
            std::vector<std::uint64_t> sent;
            for (const Call& call : calls) {
                sent.push_back(call.Sent);
                EXPECT_EQ(call.Total, c.Size);
                EXPECT_EQ(call.Thread, calls.front().Thread);
            }
            EXPECT_NE(calls.front().Thread, ui.Id());
            EXPECT_NE(calls.front().Thread, std::this_thread::get_id());
            // Sorted and without equal neighbours together mean that the figures strictly grow.
            EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
            EXPECT_EQ(std::adjacent_find(sent.begin(), sent.end()), sent.end()) << "a figure repeated";
            // Parallel segments may finish in any order, the short one of 1000 bytes perhaps
            // first, so the figures in between vary from run to run. Only the 0 at the start and
            // the full size at the end are fixed.
            if (!c.Sequence.empty()) {
                EXPECT_EQ(sent, c.Sequence);
            } else {
                EXPECT_EQ(sent.front(), 0u);
                EXPECT_EQ(sent.back(), c.Size);
            }
        }
    // The event refers to calls and lock, which end with this test, so it is taken off the client
    // first.
    Client.SetUploadProgressEvent(nullptr);
}

TEST_F(MediaProtocolTest, AFailedPhaseSendsTheTweetWithItsTextAloneAndLogsTheStatus)
{
    // Both protocols share a row, with a path and a count of their own for the fault. Empty paths
    // mean that no fault is injected and that the failure comes from the processing steps instead.
    struct Case
    {
        const char* Name;
        bool Async;
        std::string V1Path, V2Path; // where the fault is injected
        int V1Skip, V2Skip;         // requests of that path answered normally first
        std::vector<TProcessingStep> Processing;
        bool Finalized;     // FINALIZE went out
        const char* Logged; // the last status text, v1.1 and v2 alike unless V2Logged says otherwise
        const char* V2Logged = nullptr;
    };
    const std::string v1 = "/1.1/media/upload.json";
    // For FINALIZE, v1.1 first lets 4 requests through, INIT and three segments, while v2 has a
    // separate path and lets none through. With parallel segments the fault hits whichever arrives
    // second, not necessarily the one with index 1.
    const Case cases[] = {
        {"INIT 503", false, v1, "/2/media/upload/initialize", 0, 0, {}, false, "Service Unavailable"},
        // v1.1: INIT, then APPEND 0 and 1; the second segment fails.
        {"sequential APPEND 503", false, v1, "/2/media/upload/*/append", 2, 1, {}, false, "Service Unavailable"},
        {"parallel APPEND 503", true, v1, "/2/media/upload/*/append", 2, 1, {}, false, "Service Unavailable"},
        {"FINALIZE 503", false, v1, "/2/media/upload/*/finalize", 4, 0, {}, true, "Service Unavailable"},
        {"processing failed", false, "", "", 0, 0, {{"pending", 1}, {"failed", {}}}, true, "Created", "OK"},
    };
    WriteMedia(Folder / "clip.mp4", 2 * Segment + 1000); // three segments
    for (const Protocol& protocol : Protocols)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(protocol.Name) + " " + c.Name);
            // Set for each case, empty or not, so that the failing steps of the last row do not
            // carry over into the next protocol's round.
            Server->EnableApi({c.Processing});
            Server->ClearRequests();
            Server->ClearFaults();
            // Errors are counted and status lines searched per case, so lines left from an earlier
            // one would spoil both checks.
            Log.Errors.clear();
            Log.Infos.clear();
            const bool v2 = protocol.Api == TMediaUploadApi::v2;
            if (!(v2 ? c.V2Path : c.V1Path).empty())
                Server->InjectFault(v2 ? c.V2Path : c.V1Path,
                                    TFault{TFault::Kind::Status, 503, v2 ? c.V2Skip : c.V1Skip, 1, {}});
            Client.SetMediaUploadApi(protocol.Api);
            Client.AsyncChunkedMediaUpload = c.Async;

            const auto tweet = PostWith(std::string("text alone: ") + protocol.Name + " " + c.Name,
                                        (Folder / "clip.mp4").string(), false);
            EXPECT_TRUE(tweet.MediaIds.empty());
            const auto steps = UploadSteps();
            // Exactly one where it is expected, even if it was refused with 503: the phase is not
            // sent a second time.
            EXPECT_EQ(std::count(steps.begin(), steps.end(), "FINALIZE"), c.Finalized ? 1 : 0);
            if (!c.Finalized && c.Async) {
                EXPECT_GT(FailedCount.load(), 0);
            }
            // The last status the upload saw is logged where the Part logs a failed upload.
            const std::string statusLine =
                std::string("DoChunkedUploadMedia_v1:") + (v2 && c.V2Logged ? c.V2Logged : c.Logged);
            EXPECT_NE(std::find(Log.Infos.begin(), Log.Infos.end(), statusLine), Log.Infos.end()) << statusLine;
            // A refused phase gives exactly one error naming its status. In the processing case
            // the requests themselves are answered with success, so there is no such status to
            // look for.
            if (c.Processing.empty()) {
                ASSERT_EQ(Log.Errors.size(), 1u);
                EXPECT_NE(Log.Errors[0].find("answered 503 Service Unavailable"), std::string::npos) << Log.Errors[0];
            }
        }
}

// No FINALIZE may follow a failed segment: with the second of three segments refused, the
// sequential upload sends no third segment either.
TEST_F(MediaProtocolTest, NoSegmentFollowsAFailedOneInSequentialMode)
{
    WriteMedia(Folder / "clip.mp4", 2 * Segment + 1000);
    for (const Protocol& protocol : Protocols) {
        SCOPED_TRACE(protocol.Name);
        Server->ClearRequests();
        const bool v2 = protocol.Api == TMediaUploadApi::v2;
        // Aimed at the second segment again: v1.1 lets INIT and segment 0 through, v2 only segment
        // 0.
        Server->InjectFault(v2 ? "/2/media/upload/*/append" : "/1.1/media/upload.json",
                            TFault{TFault::Kind::Status, 503, v2 ? 1 : 2, 1, {}});
        Client.SetMediaUploadApi(protocol.Api);
        Client.AsyncChunkedMediaUpload = false;
        EXPECT_EQ(Client.DoChunkedUploadMedia_v1((Folder / "clip.mp4").string()), "");
        // The second APPEND is the refused one. A third APPEND or a FINALIZE would make the list
        // longer and fail the comparison.
        EXPECT_EQ(UploadSteps(), (std::vector<std::string>{"INIT", "APPEND", "APPEND"}));
        // Still 1 in the second protocol's round, so the count starts afresh with each upload
        // instead of adding up.
        EXPECT_EQ(FailedCount.load(), 1);
    }
}

TEST_F(MediaProtocolTest, V2ProcessingIsPolledWithASignedQuery)
{
    Server->EnableApi({{{"pending", 1}, {"in_progress", 0}, {"succeeded", {}}}});
    WriteMedia(Folder / "anim.gif", 1000);
    Client.SetMediaUploadApi(TMediaUploadApi::v2);
    const std::string id = Client.DoChunkedUploadMedia_v1((Folder / "anim.gif").string());
    ASSERT_FALSE(id.empty());
    // FINALIZE's answer takes the pending step, and the other two steps need one STATUS each. This
    // also makes sure that the loop below has requests to check.
    EXPECT_EQ(UploadSteps(), (std::vector<std::string>{"INIT", "APPEND", "FINALIZE", "STATUS", "STATUS"}));
    // Only STATUS uses this exact path here; the other phases go to paths below it, as the request
    // for INIT further down shows.
    for (const auto& r : RequestsTo("/2/media/upload"))
        EXPECT_EQ(r.Query, "command=STATUS&media_id=" + id);
    const auto init = RequestsTo("/2/media/upload/initialize");
    ASSERT_EQ(init.size(), 1u);
    // Compared as a whole text, so the order of the fields counts, and the size has to be a number
    // and not a string.
    EXPECT_EQ(init[0].Body, R"({"media_type":"image/gif","total_bytes":1000,"media_category":"tweet_gif"})");
    EXPECT_EQ(HeaderValues(init[0], "Content-Type"), std::vector<std::string>{"application/json"});
    EXPECT_NE(std::find(Log.Infos.begin(), Log.Infos.end(), "DoUploadMediaStatus_v1:Done"), Log.Infos.end());
}

} // namespace

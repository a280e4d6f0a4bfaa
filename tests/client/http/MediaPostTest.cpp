// Media upload, tweet posting and the account query through the library against the emulator.
#include "PostingFixture.h"
#include "UiThread.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

using emulator::TProcessingStep;

namespace {

// Calls the client's upload, post and account methods against the emulator and checks three sides
// of each run: what the caller got back, what the emulator recorded, and what the client logged.
// DoChunkedUploadMedia_v1 is called straight from the test and returns the media id, or an empty
// string on failure. Posts and the account query run on workers and hand their result to a
// UiThread, which therefore has to exist before the call. Cases of one test share the client and
// the server, so recorded requests are cleared between them and settings made for one case stay
// until the next sets them.
class MediaPostTest : public AuthorizedClientSuite
{
};

} // namespace

// The sizes lie on both sides of the segment limit of 4194304 bytes, where an upload turns from
// one segment into several. 10000000 bytes make two full segments and a rest: 10000000 - 2 *
// 4194304 = 1611392, the same whether sent in sequence or in parallel.
TEST_F(MediaPostTest, ChunkedUploadSplitsIntoSegmentsAndReassembles)
{
    struct Case
    {
        std::size_t Size;
        bool Async;
        std::vector<std::size_t> Segments; // by index
    };
    const Case cases[] = {
        {4194304, true, {4194304}},    // not above one segment: sequential even when async
        {4194305, true, {4194304, 1}}, // parallel, the second of one byte
        {10000000, false, {4194304, 4194304, 1611392}},
        {10000000, true, {4194304, 4194304, 1611392}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Size) + (c.Async ? " async" : " sequential"));
        Server->ClearRequests();
        const auto path = Folder / "clip.mp4";
        const std::string bytes = WriteMedia(path, c.Size);
        Client.AsyncChunkedMediaUpload = c.Async;
        const std::string id = Client.DoChunkedUploadMedia_v1(path.string());
        ASSERT_FALSE(id.empty());
        const auto media = Server->Media();
        // Looked up by the returned id rather than by position, so that media of an earlier case
        // cannot be taken for this one.
        const auto found = std::find_if(media.begin(), media.end(), [&](const auto& m) { return m.Id == id; });
        ASSERT_NE(found, media.end());
        EXPECT_EQ(found->MediaType, "video/mp4");
        EXPECT_EQ(found->Category, "tweet_video");
        EXPECT_EQ(found->Sha256, Sha256Hex(bytes));
        // Parallel segments may arrive in any order, so their sizes are put in place by index. An
        // index beyond the number of segments makes at() throw, and a repeated one leaves a 0 in
        // another place, which the comparison below then shows.
        std::vector<std::size_t> sizes(found->Segments.size());
        for (const auto& s : found->Segments)
            sizes.at(static_cast<std::size_t>(s.Index)) = s.Size;
        EXPECT_EQ(sizes, c.Segments);
        const auto headers = UploadAuthorizations(); // INIT, APPENDs, FINALIZE: one signed header
        // The 2 stands for INIT and FINALIZE: three segments make five requests.
        EXPECT_EQ(headers.size(), c.Segments.size() + 2);
        EXPECT_EQ(std::count(headers.begin(), headers.end(), headers.front()), static_cast<long>(headers.size()));
        EXPECT_TRUE(RequestsTo("/1.1/media/upload.json").size() == headers.size()); // no STATUS
    }
    EXPECT_TRUE(Log.Errors.empty());
}

// The answer to FINALIZE already uses up the first step, so the STATUS requests are one fewer than
// the steps: three steps take 2, and pending followed by failed takes 1. The number in a step is
// the wait it asks for in seconds; {} leaves it out.
TEST_F(MediaPostTest, ProcessingIsPolledUntilItEnds)
{
    const auto path = Folder / "anim.gif";
    WriteMedia(path, 1000);
    struct Case
    {
        std::vector<TProcessingStep> Steps;
        bool Succeeds;
        std::size_t StatusRequests;
    };
    const Case cases[] = {
        {{{"pending", 1}, {"in_progress", 0}, {"succeeded", {}}}, true, 2},
        {{{"pending", 1}, {"failed", {}}}, false, 1},
    };
    for (const Case& c : cases) {
        Server->EnableApi({c.Steps});
        Server->ClearRequests();
        const std::string id = Client.DoChunkedUploadMedia_v1(path.string());
        EXPECT_EQ(!id.empty(), c.Succeeds);
        // Within an upload only STATUS is a GET, so the method is enough to tell it from the other
        // phases, which share this path.
        std::size_t statuses = 0;
        for (const auto& r : RequestsTo("/1.1/media/upload.json"))
            if (r.Method == "GET") {
                ++statuses;
                EXPECT_EQ(r.Query.rfind("command=STATUS&media_id=", 0), 0u);
            }
        EXPECT_EQ(statuses, c.StatusRequests);
    }
}

// An answer without check_after_secs once made the client ask again at once, some 30 times in the
// 30 s; now it waits 1 s, then longer each time.
TEST_F(MediaPostTest, StatusWithoutCheckAfterWaitsLongerEachTimeAndGivesUpAfterThirtySeconds)
{
    Server->EnableApi({{{"pending", 1}, {"in_progress", {}}}}); // never finishes
    // Held by a shared pointer because the lambda goes into a global clock source; its copy keeps
    // the time point alive for as long as that source is installed.
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    // Each reading moves the clock on by one second, so the time limit is reached by asking for
    // the time, however little really passes. How many polls fit in then depends on how often the
    // client reads the clock, which is why the count is only bounded below.
    ClockSources().SteadyNow = [now] { return *now += std::chrono::seconds(1); };
    const auto path = Folder / "clip.mp4";
    WriteMedia(path, 100);
    EXPECT_EQ(Client.DoChunkedUploadMedia_v1(path.string()), "");
    std::size_t statuses = 0;
    for (const auto& r : RequestsTo("/1.1/media/upload.json"))
        statuses += r.Method == "GET";
    std::vector<std::string> waits;
    for (const std::string& line : Log.Infos)
        if (line.find("status=waiting") != std::string::npos)
            waits.push_back(line);
    ASSERT_GE(waits.size(), 5u);
    // Needs the five elements asserted above, as begin() + 5 would otherwise run past the end.
    const std::vector<std::string> first(waits.begin(), waits.begin() + 5);
    const auto line = [](int s) { return "status=waiting :" + std::to_string(s) + " seconds"; };
    // The first second is the one the pending answer asked for. From then on no answer names a
    // wait and the client picks its own: 1, 2, 4, and then 5 rather than 8.
    EXPECT_EQ(first, (std::vector<std::string>{line(1), line(1), line(2), line(4), line(5)}));
    // A wait comes before each STATUS, the first after FINALIZE's pending answer, so the two
    // counts agree even when the client gives up.
    EXPECT_EQ(statuses, waits.size());
    EXPECT_LE(statuses, 8u); // within the 30 s, however the clock is read
    EXPECT_NE(std::find(Log.Infos.begin(), Log.Infos.end(), "DoUploadMediaStatus_v1:Timeout"), Log.Infos.end());
}

TEST_F(MediaPostTest, FailedParallelSegmentEndsTheUploadWithoutFinalize)
{
    // Shorter than the delay given to the APPEND answers below, so that the segments fail by
    // timing out and not by a refused status.
    HttpTimeouts().IdleSeconds = 1;
    // One answer serves all phases: INIT finds its media id in it, and only APPEND is delayed. A
    // FINALIZE sent by mistake would thus be answered at once and show up among the requests.
    Server->SetHandler("/1.1/media/upload.json", [](const emulator::TRecordedRequest& r) {
        emulator::TCannedResponse answer{202, {}, R"({"media_id":9,"media_id_string":"9"})"};
        if (r.Body.find("APPEND") != std::string::npos)
            answer.DelayMs = 9000; // curl averages speed over ~5 s: well past the 1 s idle limit
        return answer;
    });
    const auto path = Folder / "clip.mp4";
    // Exactly three full segments, 12582912 bytes, so with the parallel setting they go out side
    // by side.
    WriteMedia(path, 3 * 4194304);
    Client.AsyncChunkedMediaUpload = true;
    EXPECT_EQ(Client.DoChunkedUploadMedia_v1(path.string()), "");
    EXPECT_GT(FailedCount.load(), 0);
    for (const auto& r : RequestsTo("/1.1/media/upload.json"))
        EXPECT_EQ(r.Body.find("FINALIZE"), std::string::npos);
    // Accepted is the text of status 202, which INIT received. The segments timed out before any
    // status arrived, so INIT's is still the last one known when the upload logs its failure.
    EXPECT_NE(std::find(Log.Infos.begin(), Log.Infos.end(), "DoChunkedUploadMedia_v1:Accepted"), Log.Infos.end());
}

// A segment of an upload that gave up may still end during the next upload; counted there, it
// would let the next upload finalise before its own segments are in.
TEST_F(MediaPostTest, ASegmentLeftFromAnAbandonedUploadDoesNotCountInTheNext)
{
    HttpTimeouts().IdleSeconds = 30; // held segments end when the test says, not by the idle limit
    // Shared between the server's handler and the test; Lock guards the three values, and Changed
    // is notified whenever Held or Released changes. Held only grows, so it counts segments that
    // have ever been held and not those waiting now.
    struct Gates
    {
        std::mutex Lock;
        std::condition_variable Changed;
        int Inits = 0;
        int Held = 0;
        std::set<std::string> Released; // media ids whose held segment may end
        void Release(const std::string& media)
        {
            std::lock_guard guard(Lock);
            Released.insert(media);
            Changed.notify_all();
        }
        // The count is a total over both uploads: 1 means that the first upload's segment has
        // arrived, 2 that the second's has as well. False after 30 s without that many.
        bool WaitHeld(int count)
        {
            std::unique_lock guard(Lock);
            return Changed.wait_for(guard, std::chrono::seconds(30), [&] { return Held >= count; });
        }
    } gates;
    // Whatever happens, no handler stays blocked past the test.
    const std::shared_ptr<void> releaseAll(nullptr, [&gates](void*) {
        gates.Release("1");
        gates.Release("2");
    });
    // Reads one value from a multipart form body: the text between the blank line after the
    // field's name and the next line end. A body holding name="media_id", a blank line and 2 gives
    // "2"; a field that is not there gives an empty string.
    auto field = [](const std::string& body, const std::string& name) {
        const std::string marker = "name=\"" + name + "\"\r\n\r\n";
        const std::size_t at = body.find(marker);
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + marker.size();
        return body.substr(start, body.find("\r\n", start) - start);
    };
    Server->SetHandler("/1.1/media/upload.json", [&](const emulator::TRecordedRequest& r) {
        const std::string command = field(r.Body, "command");
        const std::string media = field(r.Body, "media_id");
        // Held through the whole handler, which keeps the counting of INITs in order. The wait
        // further down gives the lock up while it sleeps, so a held segment does not stop the
        // other requests.
        std::unique_lock guard(gates.Lock);
        if (command == "INIT") {
            // The first upload becomes media "1" and the second "2". The same ids are the keys
            // under which the test releases the held segments.
            const std::string id = std::to_string(++gates.Inits);
            return emulator::TCannedResponse{202, {}, R"({"media_id":)" + id + R"(,"media_id_string":")" + id + "\"}"};
        }
        if (command == "FINALIZE")
            return emulator::TCannedResponse{201, {}, R"({"media_id_string":")" + media + "\"}"};
        // The answer claims to be gzip but is plain text, so decoding it fails in the client and
        // the segment counts as failed despite its status 200.
        if (media == "1" && field(r.Body, "segment_index") == "0") // fails the first upload at once
            return emulator::TCannedResponse{200, {{"Content-Encoding", "gzip"}}, "this is not gzip"};
        // The second segment of either upload stops here until its own media is released. Held is
        // raised before the wait, otherwise WaitHeld could not see the segment while it is
        // blocked.
        if (field(r.Body, "segment_index") == "1") {
            ++gates.Held;
            gates.Changed.notify_all();
            gates.Changed.wait(guard, [&] { return gates.Released.count(media) > 0; });
        }
        return emulator::TCannedResponse{204, {}, ""};
    });
    // One byte above a segment gives two segments, the least that are sent in parallel: one to be
    // answered at once and one to be held.
    WriteMedia(Folder / "first.mp4", 4194304 + 1);
    WriteMedia(Folder / "second.mp4", 4194304 + 1);
    Client.AsyncChunkedMediaUpload = true;

    EXPECT_EQ(Client.DoChunkedUploadMedia_v1((Folder / "first.mp4").string()), "");
    ASSERT_TRUE(gates.WaitHeld(1)); // the first upload's second segment is still under way
    std::string second;
    // On a thread of its own, because this call returns only after its held segment is released,
    // and that is left to the test thread.
    std::thread upload([&] { second = Client.DoChunkedUploadMedia_v1((Folder / "second.mp4").string()); });
    ASSERT_TRUE(gates.WaitHeld(2));
    // Lets the old segment end while the second upload has one of its two segments in. Were the
    // old one counted, the second upload would have 2 of 2 and send FINALIZE now.
    gates.Release("1");
    // The second upload must go on waiting for its own held segment: no FINALIZE meanwhile.
    auto finalized = [&] {
        for (const auto& r : RequestsTo("/1.1/media/upload.json"))
            if (field(r.Body, "command") == "FINALIZE")
                return true;
        return false;
    };
    // Watches for up to 20 * 100 ms = 2 s and stops early if a FINALIZE turns up, which is the
    // failure looked for.
    for (int i = 0; i < 20 && !finalized(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(finalized());
    gates.Release("2");
    upload.join();
    EXPECT_EQ(second, "2");
    // The first upload gave up without a FINALIZE, as the check before the release showed, so the
    // one found now belongs to the second.
    EXPECT_TRUE(finalized());
}

TEST_F(MediaPostTest, TweetsCarryTheRightMediaAndResultsArriveOnTheUserInterfaceThread)
{
    UiThread ui;
    WriteMedia(Folder / "map.png", 2000);
    WriteMedia(Folder / "clip.mp4", 5000);
    WriteMedia(Folder / "CLIP.MP4", 5000);
    // Seven bytes above one segment, so the animation goes up in two parallel segments while
    // clip.mp4 needs just one.
    WriteMedia(Folder / "anim.gif", 4194304 + 7);
    // Chunked says that the upload requests carry a command field, Attached that the tweet ends up
    // with a media id. CLIP.MP4 has neither and still causes an upload request, which is refused.
    struct Case
    {
        std::string File;
        bool AnimatedGif;
        bool Chunked;
        bool Attached;
    };
    const Case cases[] = {
        {"", false, false, false},         {"map.png", false, false, true}, {"clip.mp4", false, true, true},
        {"CLIP.MP4", false, false, false}, // case-sensitive test: simple upload, which takes no video
        {"anim.gif", true, true, true},
    };
    Client.AsyncChunkedMediaUpload = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        ResultProbe probe;
        Server->ClearRequests();
        // Clearing the requests leaves the media records in place, so a new upload shows as one
        // more than before.
        const std::size_t mediaBefore = Server->Media().size();
        Post("緊急地震速報\n\"test\" " + c.File, c.File.empty() ? "" : (Folder / c.File).string(), c.AnimatedGif,
             probe);
        ASSERT_TRUE(probe.Result.has_value());
        EXPECT_EQ(probe.Thread, ui.Id());
        // The whole list is compared, so a second callback for the same post would fail here as
        // well.
        EXPECT_EQ(probe.Events, std::vector<std::string>{"result false"});
        const auto tweets = Server->Tweets();
        ASSERT_FALSE(tweets.empty());
        const auto& tweet = tweets.back();
        EXPECT_EQ(tweet.Text, "緊急地震速報\n\"test\" " + c.File);
        EXPECT_NE(tweet.Body.find("\\n\\\"test\\\""), std::string::npos); // escapes, UTF-8 as is
        EXPECT_NE(tweet.Body.find("緊急地震速報"), std::string::npos);
        // The result is the service's answer as text, with the id written without a space after
        // the colon and a line end added.
        EXPECT_NE(probe.Result->find("\"id\":\"" + tweet.Id + "\""), std::string::npos);
        EXPECT_EQ(probe.Result->substr(probe.Result->size() - 2), "\r\n");
        const auto uploads = RequestsTo("/1.1/media/upload.json");
        EXPECT_EQ(uploads.empty(), c.File.empty());
        for (const auto& r : uploads)
            EXPECT_EQ(r.Body.find("name=\"command\"") != std::string::npos, c.Chunked);
        // Without usable media the tweet still goes out with its text, checked above; there is no
        // new media record to compare, so the case ends here.
        if (!c.Attached) {
            EXPECT_TRUE(tweet.MediaIds.empty());
            continue;
        }
        const auto media = Server->Media();
        ASSERT_EQ(media.size(), mediaBefore + 1);
        EXPECT_EQ(tweet.MediaIds, std::vector<std::string>{media.back().Id});
    }
    // The limits are kept as header lines, each with its line end. The 12 in the short form below
    // is the remaining count from this line.
    EXPECT_NE(Client.RateLimit().find("x-app-limit-24hour-remaining=12\r\n"), std::string::npos);
    EXPECT_EQ(Client.RateLimitStr(), "12 / 17");
    // The one refused upload, the video sent as a picture, is an error with the service's answer.
    ASSERT_EQ(Log.Errors.size(), 1u);
    EXPECT_EQ(Log.Errors[0].rfind("TWrenpost2.UploadImage_v1:The upload answered 400 Bad Request: {", 0), 0u)
        << Log.Errors[0];
}

// A description goes to the upload between the upload and the post; a refused one costs the
// tweet nothing but the description, and says so once.
TEST_F(MediaPostTest, TheMapsDescriptionGoesBetweenUploadAndPostAndItsRefusalLosesNoTweet)
{
    UiThread ui; // the outcome arrives there
    WriteMedia(Folder / "map.png", 2000);
    const std::string map = (Folder / "map.png").string();
    const std::string description = "震央地図：福島県沖　M5.1　最大震度3";
    // Both rounds use one client and one log, so the single error expected after the loop must
    // come from the refused round.
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "refused" : "taken");
        Server->ClearRequests();
        Server->ClearFaults();
        // Answers one request to this path with 503, starting from the first; later ones are
        // served normally.
        if (refused)
            Server->InjectFault("/2/media/metadata", {emulator::TFault::Kind::Status, 503, 0, 1, {}});
        ResultProbe probe;
        TPostOutcome outcome;
        // Refers to this round's outcome, so it is set anew in each round before posting. The
        // outcome may be read only after WaitForWorkers, which lets the callback finish first.
        Client.SetPostOutcomeEvent([&outcome](const TPostOutcome& o) { outcome = o; });
        Client.PostTweet(refused ? "第2報" : "第1報", map, false, probe.Event(), TPostRetry{}, {}, description);
        ASSERT_TRUE(WaitForWorkers(Client));
        ASSERT_TRUE(outcome.Posted) << probe.Result.value_or("no result");
        EXPECT_EQ(outcome.AltTextSet, !refused);
        EXPECT_EQ(Server->Tweets().back().MediaIds, std::vector<std::string>{Server->Media().back().Id});
        EXPECT_EQ(Server->Media().back().AltText, refused ? "" : description);
        std::vector<std::string> order;
        // Only the POSTs matter for the order. The description request is expected in both rounds,
        // since a refusal can come only after it was sent.
        for (const auto& r : Server->Requests())
            if (r.Method == "POST")
                order.push_back(r.Path);
        EXPECT_EQ(order, (std::vector<std::string>{"/1.1/media/upload.json", "/2/media/metadata", "/2/tweets"}));
    }
    ASSERT_EQ(Log.Errors.size(), 1u);
    EXPECT_EQ(Log.Errors[0].rfind("TWrenpost2.DoSetAltText_v2:the description was refused with status 503", 0), 0u)
        << Log.Errors[0];
}

TEST_F(MediaPostTest, DueRefreshComesFirstAndTheNewDocumentIsHandedOverAfterTheResult)
{
    UiThread ui;
    ResultProbe probe;
    std::vector<std::thread::id> saveThreads;
    // Takes the probe's lock because the result callback writes to the same list. One shared list
    // is what shows the order of result and saving.
    Client.SetSetJsonEvent_v2([&](const std::string&) {
        std::lock_guard guard(probe.Lock);
        probe.Events.push_back("json2");
        saveThreads.push_back(std::this_thread::get_id());
    });
    const std::string oldBearer = Client.v2_BearerToken;

    // One hour is too young for a renewal and two hours is old enough, so the limit lies above one
    // hour and not above two.
    Client.v2_RefreshedAt = SystemNow() - std::chrono::hours(1); // not due
    Post("one hour", "", false, probe);
    EXPECT_TRUE(RequestsTo("/2/oauth2/token").empty());
    EXPECT_EQ(Client.v2_BearerToken, oldBearer);

    Client.v2_RefreshedAt = SystemNow() - std::chrono::hours(2); // due
    Post("two hours", "", false, probe);
    EXPECT_EQ(RequestsTo("/2/oauth2/token").size(), 1u);
    EXPECT_NE(Client.v2_BearerToken, oldBearer);
    // The list runs over both posts: a lone result for the first, then the second's result
    // followed by its new document. The save comes last although the token was renewed before the
    // tweet was sent.
    EXPECT_EQ(probe.Events, (std::vector<std::string>{"result false", "result false", "json2"}));
    EXPECT_EQ(saveThreads, std::vector<std::thread::id>{ui.Id()});
    const auto posts = RequestsTo("/2/tweets");
    ASSERT_EQ(posts.size(), 2u);
    // The second post already carries the new token, which shows that the renewal finished before
    // the tweet went out.
    EXPECT_EQ(HeaderValues(posts[1], "Authorization"), std::vector<std::string>{"Bearer " + Client.v2_BearerToken});

    Client.v2_RefreshedAt.reset(); // unknown: always due
    Post("unknown age", "", false, probe);
    EXPECT_EQ(RequestsTo("/2/oauth2/token").size(), 2u);
}

TEST_F(MediaPostTest, RefusalsComeBackUnchangedAndEmptyTextPostsNothing)
{
    UiThread ui;
    Server->RefuseNextPost(emulator::TPostRefusal::Duplicate);
    ResultProbe probe;
    Post("again", "", false, probe);
    ASSERT_TRUE(probe.Result.has_value());
    const auto posts = RequestsTo("/2/tweets");
    // Post asks for no retries, so a refusal is sent once and its answer, status 403 included,
    // becomes the result.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(probe.Result->find("\"status\":403"), std::string::npos);
    EXPECT_EQ(probe.Result->substr(probe.Result->size() - 2), "\r\n");

    ResultProbe none;
    // Empty text ends the call before a worker starts, even with a file name given: no callback
    // comes and the request count stays at 1 from the refused post.
    Client.PostTweet("", (Folder / "whatever.png").string(), false, none.Event());
    EXPECT_FALSE(Client.WorkersRunning());
    EXPECT_EQ(Client.HTTPProc(), THTTPProc::hpAuth_v2);
    EXPECT_FALSE(none.Result.has_value());
    EXPECT_EQ(RequestsTo("/2/tweets").size(), 1u);
}

TEST_F(MediaPostTest, AccountQueryTexts)
{
    UiThread ui;
    // Marks the token as fresh, so that no renewal goes ahead of the query.
    Client.v2_RefreshedAt = SystemNow();
    struct Case
    {
        std::optional<std::string> Canned; // nothing: the emulator's own answer
        std::optional<std::string> Result; // nothing: no callback
    };
    const emulator::TOAuthUser user;
    // Separators belong to the fields after the first, so an answer with only a username gives ",
    // username=only". Text that is not JSON calls back with an empty string, while JSON without
    // data gives no callback; comparing optionals keeps these two apart.
    const Case cases[] = {
        {{}, "id=" + user.Id + ", name=" + user.Name + ", username=" + user.ScreenName},
        {R"({"data":{"username":"only"}})", ", username=only"},
        {"data but not json", ""},
        {R"({"errors":[]})", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Canned.value_or("emulator"));
        // Removes the canned answer of the previous case, which would otherwise still be given.
        Server->ClearResponses();
        if (c.Canned)
            Answer("/2/users/me", {200, {}, *c.Canned});
        ResultProbe probe;
        Client.GetAboutMe(probe.Event());
        ASSERT_TRUE(WaitForWorkers(Client));
        EXPECT_EQ(probe.Result, c.Result);
    }
}

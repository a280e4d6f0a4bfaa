// The synchronous post a network's own thread makes: the picture from memory, the post named in
// its log lines, and a caller's flag that ends its requests and waits.
#include "PostingFixture.h"
#include "WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <future>

using emulator::TFault;

namespace {

// A 3 x 2 red PNG, whole: signature, IHDR, IDAT, IEND.
const std::string Png("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00"
                      "\x02\x08\x02\x00\x00\x00\x12\x16\xf1\x4d\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9c\x63\x38\x21"
                      "\x27\x07\x41\x0c\x70\x16\x00\x41\x00\x06\x19\x3c\x45\x41\x96\x00\x00\x00\x00\x49\x45\x4e\x44"
                      "\xae\x42\x60\x82",
                      73);
// The head of a GIF, enough for the service to tell its type and size.
const std::string Gif("GIF89a\x03\x00\x02\x00\x80\x00\x00", 13);

// Gives each test an authorised client and a count of asynchronous outcome events. The tests post
// through PostTweetNow and read its returned answer directly, so each ends by expecting the count
// to be still zero.
class PostTweetNowTest : public AuthorizedClientSuite
{
protected:
    void SetUp() override
    {
        // The base starts the server and authorises Client, so the event below is set on a client
        // that can already post.
        AuthorizedClientSuite::SetUp();
        // Neither event may be called by the synchronous post.
        Client.SetPostOutcomeEvent([this](const TPostOutcome&) { ++OutcomeEvents; });
    }

    static TTweetRequest Request(const std::string& text, const std::string& report = {})
    {
        TTweetRequest request;
        request.Text = text;
        request.Report = report;
        return request;
    }

    // Builds a fault that answers count requests with the given status. Failing(503, 3) thus
    // covers all three attempts of a post that may try three times.
    static TFault Failing(int status, int count, std::vector<std::pair<std::string, std::string>> headers = {})
    {
        return TFault{TFault::Kind::Status, status, 0, count, std::move(headers)};
    }

    // Gives a moment as whole Unix seconds, the form the x-rate-limit-reset header uses. It reads
    // SystemNow, the library's own clock, so the moment stays in step with a replaced clock
    // source. The cast drops the fraction, so the moment may lie up to a second early.
    static std::string SecondsFromNow(int seconds)
    {
        return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(SystemNow().time_since_epoch()).count() +
                              seconds);
    }

    int OutcomeEvents = 0;
};

// Runs one post per upload interface and picture type, then compares three views of it: the
// returned answer, what the service stored, and the raw upload request.
TEST_F(PostTweetNowTest, APictureFromMemoryGoesUpInOneRequestAndTheTweetNamesIt)
{
    struct Case
    {
        const char* Name;
        TMediaUploadApi Api;
        std::string Bytes, MediaType;
        bool AnimatedGif;
        bool AlsoAFile; // the picture wins over it
        // The name the upload must give the picture. A picture from memory has none, so the
        // expected name follows the media type: image/png gives picture.png, image/gif gives
        // picture.gif.
        const char* FileName;
    };
    const Case cases[] = {
        {"v1.1 png", TMediaUploadApi::v1_1, Png, "image/png", false, false, "picture.png"},
        {"v2 png", TMediaUploadApi::v2, Png, "image/png", false, false, "picture.png"},
        {"v1.1 png beside a file", TMediaUploadApi::v1_1, Png, "image/png", false, true, "picture.png"},
        {"v2 animated gif", TMediaUploadApi::v2, Gif, "image/gif", true, false, "picture.gif"},
    };
    const std::string file = (Folder / "other.png").string();
    // These 2000 bytes differ from the 73 of the PNG, so the hash check below shows which of the
    // two was uploaded.
    WriteMedia(file, 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->ClearRequests();
        Client.SetMediaUploadApi(c.Api);
        // The case name makes the text unique, so a tweet of an earlier case cannot pass the text
        // check.
        TTweetRequest request = Request(std::string("地図つき ") + c.Name);
        request.Picture = TTweetPicture{c.Bytes, c.MediaType};
        request.IsAnimatedGif = c.AnimatedGif;
        request.AltText = "震央地図";
        if (c.AlsoAFile)
            request.FileName = file;

        const TTweetAnswer answer = Client.PostTweetNow(request, TPostRetry{});

        const auto tweets = Server->Tweets();
        ASSERT_FALSE(tweets.empty());
        const auto& tweet = tweets.back();
        EXPECT_EQ(tweet.Text, request.Text);
        EXPECT_TRUE(answer.Outcome.Posted);
        EXPECT_EQ(answer.Outcome.HttpStatus, 201);
        EXPECT_EQ(answer.Outcome.TweetId, tweet.Id);
        EXPECT_NE(answer.Response.find("\"id\":\"" + tweet.Id + "\""), std::string::npos) << answer.Response;
        EXPECT_TRUE(answer.Outcome.MediaRequested);
        EXPECT_TRUE(answer.Outcome.AltTextSet);
        // The id links the two steps: the one the upload returned must be the single one the tweet
        // names. The assertion stops the test here, as the media checks below rely on that id.
        ASSERT_EQ(tweet.MediaIds, std::vector<std::string>{answer.Outcome.MediaId});
        const auto media = Server->Media();
        ASSERT_FALSE(media.empty());
        EXPECT_EQ(media.back().Id, answer.Outcome.MediaId);
        // Even the animated GIF must go up whole rather than in segments.
        EXPECT_FALSE(media.back().Chunked);
        EXPECT_EQ(media.back().Sha256, Sha256Hex(c.Bytes));
        EXPECT_EQ(media.back().MediaType, c.MediaType);
        EXPECT_EQ(media.back().AltText, "震央地図");
        // One upload request, the picture as a named file part, as a file's upload sends it.
        std::vector<emulator::TRecordedRequest> uploads;
        // The v2 path is matched by prefix, so separate steps below it would count too and break
        // the expected total of one. The alt text must therefore travel on another path.
        for (const auto& r : Server->Requests())
            if (r.Path == "/1.1/media/upload.json" || r.Path.rfind("/2/media/upload", 0) == 0)
                uploads.push_back(r);
        ASSERT_EQ(uploads.size(), 1u);
        // The part is compared with its bytes and closing line break, so a picture cut short or
        // altered on the way would not match. Its header says octet-stream although the service
        // reports the real type, which shows that the type does not come from this header.
        EXPECT_NE(uploads[0].Body.find("name=\"media\"; filename=\"" + std::string(c.FileName) +
                                       "\"\r\n"
                                       "Content-Type: application/octet-stream\r\n\r\n" +
                                       c.Bytes + "\r\n"),
                  std::string::npos);
    }
    EXPECT_EQ(OutcomeEvents, 0);
    EXPECT_EQ(Log.Errors, std::vector<std::string>{});
}

// Posts twice, first with a refresh due and then without, to show that the new token document is
// handed over inside the call and only when there is one.
TEST_F(PostTweetNowTest, ARefreshedTokenDocumentReachesItsHandlerOnTheCallersThread)
{
    // These vectors need no lock as long as the handler runs on this thread, which is what the
    // test checks.
    std::vector<std::thread::id> savedOn;
    std::vector<std::string> saved;
    Client.SetSetJsonEvent_v2([&](const std::string& json) {
        savedOn.push_back(std::this_thread::get_id());
        saved.push_back(json);
    });
    Client.v2_RefreshedAt.reset(); // due
    const TTweetAnswer answer = Client.PostTweetNow(Request("after a due refresh"), TPostRetry{});
    EXPECT_TRUE(answer.Outcome.Posted);
    EXPECT_TRUE(answer.TokensRefreshed);
    EXPECT_FALSE(answer.Outcome.MediaRequested);
    EXPECT_EQ(RequestsTo("/2/oauth2/token").size(), 1u);
    // Comparing whole vectors checks two things at once: the handler ran exactly once, and it ran
    // on the calling thread. It also guards the access to saved[0] that follows.
    ASSERT_EQ(savedOn, std::vector<std::thread::id>{std::this_thread::get_id()});
    // The saved document must hold the token the client now uses. A host that stored an older one
    // would start with outdated credentials next time.
    EXPECT_NE(saved[0].find(Client.v2_BearerToken), std::string::npos);

    // Not due: no refresh, no document.
    const TTweetAnswer again = Client.PostTweetNow(Request("no refresh due"), TPostRetry{});
    EXPECT_TRUE(again.Outcome.Posted);
    EXPECT_FALSE(again.TokensRefreshed);
    // The count still includes the first post's document, so one means the second post added none.
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(OutcomeEvents, 0);
}

// Covers both ways a failing post ends, by spent attempts and by its deadline, and checks the
// exact log lines with and without a report name.
TEST_F(PostTweetNowTest, APostThatIsNotTakenSaysWhichPostItWasInItsLines)
{
    const std::string report = "earthquake ND20240101000000 第3報";
    struct Case
    {
        const char* Name;
        std::string Report;
        // Counted from the moment of the call, because the loop adds it to the steady clock just
        // before posting.
        std::chrono::seconds Deadline;
        int Attempts;
        std::string Error;
        std::vector<std::string> Infos;
    };
    const std::string place = "TWrenpost2.PostTweet:";
    // The waits double from 1000 to 2000 ms, so three attempts need about 3 seconds and fit into
    // 30. With a deadline of 1 second, the first wait of 1000 ms would already end too late, so
    // the post stops after one attempt and logs no retry line. An empty report must leave no extra
    // blank or colon in the text.
    const Case cases[] = {
        {"named, attempts spent",
         report,
         std::chrono::seconds(30),
         3,
         place + "gave up " + report + " after 3 attempts, last status 503",
         {place + report + ": attempt 1 answered 503; sent again in 1000 ms",
          place + report + ": attempt 2 answered 503; sent again in 2000 ms"}},
        {"named, past the deadline",
         report,
         std::chrono::seconds(1),
         1,
         place + report + ": past its deadline after 1 attempt, last status 503",
         {}},
        {"unnamed: the lines as they always read",
         "",
         std::chrono::seconds(30),
         3,
         place + "gave up after 3 attempts, last status 503",
         {place + "attempt 1 answered 503; sent again in 1000 ms",
          place + "attempt 2 answered 503; sent again in 2000 ms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->ClearRequests();
        // The deadline case uses one of its three faults. Without this, the other two would carry
        // over into the next case.
        Server->ClearFaults();
        Log.Errors.clear();
        Log.Infos.clear();
        Server->InjectFault("/2/tweets", Failing(503, 3));
        const TTweetAnswer answer = Client.PostTweetNow(Request(c.Name, c.Report),
                                                        TPostRetry{3, std::chrono::steady_clock::now() + c.Deadline});
        EXPECT_FALSE(answer.Outcome.Posted);
        EXPECT_EQ(answer.Outcome.Attempts, c.Attempts);
        EXPECT_EQ(answer.Outcome.HttpStatus, 503);
        EXPECT_TRUE(answer.Outcome.TweetId.empty());
        // The server's own count must agree with the attempts the answer reports.
        EXPECT_EQ(RequestsTo("/2/tweets").size(), static_cast<std::size_t>(c.Attempts));
        EXPECT_EQ(Log.Errors, std::vector<std::string>{c.Error});
        std::vector<std::string> retries;
        // Keeps just the lines that begin with the post's prefix, since other steps may log
        // information as well. The order is kept, so the retries are compared in sequence.
        std::copy_if(Log.Infos.begin(), Log.Infos.end(), std::back_inserter(retries),
                     [&](const std::string& line) { return line.rfind(place, 0) == 0; });
        EXPECT_EQ(retries, c.Infos);
    }
    EXPECT_EQ(OutcomeEvents, 0);
}

// Raises the flag from another thread while a post is held up, then posts again with the flag
// still up. The first must end after one attempt, the second before any.
TEST_F(PostTweetNowTest, TheCallersFlagEndsARequestOrAWaitAndNothingIsSentAfterIt)
{
    HttpTimeouts().IdleSeconds = 120; // a stall outlasts the test unless the flag ends it
    const std::string report = "earthquake ND20240101000000 第1報";
    struct Case
    {
        const char* Name;
        TFault Fault;
    };
    // Both cases would hold the post far beyond the 10 seconds allowed below: the stall by the
    // idle limit of 120 seconds, the 429 by a reset 90 seconds ahead. An early end can therefore
    // be put down to the flag.
    const Case cases[] = {
        {"a stalled answer", TFault{TFault::Kind::Stall, 0, 0, 1, {}}},
        {"the wait a 429 asks for", Failing(429, 1, {{"x-rate-limit-reset", SecondsFromNow(90)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Server->ClearRequests();
        Server->ClearFaults();
        Log.Errors.clear();
        Server->InjectFault("/2/tweets", c.Fault);
        // The client gets a pointer to this local, so the flag must outlive the posting thread and
        // be detached before the loop body ends.
        std::atomic<bool> abort{false};
        Client.SetAbortFlag(&abort);
        // A future can be waited on with a time limit, which joining a thread cannot.
        std::promise<TTweetAnswer> done;
        std::thread poster([&] {
            // The deadline of one hour keeps the 90 second wait within bounds. With a near
            // deadline the post could end for that reason and prove nothing about the flag.
            done.set_value(Client.PostTweetNow(
                Request(c.Name, report), TPostRetry{3, std::chrono::steady_clock::now() + std::chrono::hours(1)}));
        });
        // The flag may rise only after the request has reached the server. Raised sooner, it could
        // stop the post at zero attempts and the count of one below would fail.
        const bool arrived = testsupport::WaitUntil([&] { return RequestsTo("/2/tweets").size() == 1; });
        abort = true;
        auto answered = done.get_future();
        const bool ended = answered.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        // Joined before the assertions, because a failed one returns from the test and destroying
        // a thread that is still joinable ends the whole process.
        poster.join();
        ASSERT_TRUE(arrived) << "the post never arrived";
        ASSERT_TRUE(ended) << "the post went on after the flag was raised";
        const TTweetAnswer answer = answered.get();
        EXPECT_FALSE(answer.Outcome.Posted);
        EXPECT_EQ(answer.Outcome.Attempts, 1);
        EXPECT_EQ(RequestsTo("/2/tweets").size(), 1u);
        ASSERT_EQ(Log.Errors.size(), 1u);
        // Compares the beginning only, as the last status differs between a stalled answer and a
        // 429.
        EXPECT_EQ(Log.Errors[0].rfind("TWrenpost2.PostTweet:" + report + ": stopped after 1 attempt, last status ", 0),
                  0u)
            << Log.Errors[0];

        // Raised before the call: no request is sent at all.
        Server->ClearRequests();
        Log.Errors.clear();
        // The flag is still true from above. This call runs on the test's own thread and ends with
        // status 0, as no answer was ever received.
        const TTweetAnswer none = Client.PostTweetNow(Request(c.Name, report), TPostRetry{3});
        EXPECT_FALSE(none.Outcome.Posted);
        EXPECT_EQ(none.Outcome.Attempts, 0);
        EXPECT_TRUE(RequestsTo("/2/tweets").empty());
        EXPECT_EQ(Log.Errors, std::vector<std::string>{"TWrenpost2.PostTweet:" + report +
                                                       ": stopped after 0 attempts, last status 0"});
        // Detaches the flag before it goes out of scope, so the client keeps no pointer to a dead
        // local.
        Client.SetAbortFlag(nullptr);
    }
    EXPECT_EQ(OutcomeEvents, 0);
}

// Posts once with a file that exists and once with one that does not. The tweet must go out both
// times.
TEST_F(PostTweetNowTest, APictureFileIsReadAsPostTweetReadsItAndAMissingOneCostsOnlyTheMedia)
{
    // The returned bytes are what was written, so their hash can be compared with what the service
    // received.
    const std::string bytes = WriteMedia(Folder / "map.png", 2000);
    TTweetRequest request = Request("from a file");
    request.FileName = (Folder / "map.png").string();
    const TTweetAnswer answer = Client.PostTweetNow(request, TPostRetry{});
    EXPECT_TRUE(answer.Outcome.Posted);
    ASSERT_FALSE(Server->Media().empty());
    EXPECT_EQ(Server->Media().back().Sha256, Sha256Hex(bytes));
    EXPECT_EQ(Server->Tweets().back().MediaIds, std::vector<std::string>{answer.Outcome.MediaId});

    // Makes the check for no upload below cover the second post alone.
    Server->ClearRequests();
    request.Text = "its file is gone";
    request.FileName = (Folder / "gone.png").string();
    const TTweetAnswer missing = Client.PostTweetNow(request, TPostRetry{});
    EXPECT_TRUE(missing.Outcome.Posted);
    // The pair of a requested medium and an empty id tells the caller that the picture was lost,
    // as opposed to a post that never had one.
    EXPECT_TRUE(missing.Outcome.MediaRequested);
    EXPECT_TRUE(missing.Outcome.MediaId.empty());
    EXPECT_TRUE(Server->Tweets().back().MediaIds.empty());
    EXPECT_TRUE(RequestsTo("/1.1/media/upload.json").empty());
    EXPECT_EQ(OutcomeEvents, 0);
}

} // namespace

/*
 * Runs the poster and its client against an emulated Bluesky service on loopback and checks both
 * the outcome the caller gets and what the service recorded. The fixture starts the service and
 * names its certificate file in the environment before a test builds a client. A post then goes
 * through sign-in, the picture's upload and the record's creation, and each session the poster
 * reports lands in FKept. Faults are set by request path just before the post meant to meet them,
 * and request counts show which calls were made, repeated or spared.
 */
#include "bluesky/BlueskyPoster.h"
#include "TempFolder.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace bluesky;

namespace {

constexpr const char* Handle = "quake.example.com";
constexpr const char* Password = "abcd-1234-efgh-5678";
// Requests() compares these with the whole path of a request, and faults are set on them too.
const std::string CreateSession = "/xrpc/com.atproto.server.createSession";
const std::string RefreshSession = "/xrpc/com.atproto.server.refreshSession";
const std::string UploadBlob = "/xrpc/com.atproto.repo.uploadBlob";
const std::string CreateRecord = "/xrpc/com.atproto.repo.createRecord";

// A PNG signature is all the poster reads of a picture.
std::string Png(std::size_t size)
{
    // A size under 8 would cut the signature itself short; the tests ask for 100 bytes or more.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.resize(size, 'x');
    return bytes;
}

TBlueskyPost Post(const std::string& text, const std::string& picture = {})
{
    TBlueskyPost post;
    post.Text = text;
    post.ImageBytes = picture;
    return post;
}

// A Bluesky service of our own on loopback, trusted through the extra-authorities variable.
class BlueskyPosterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FServer.Start(0);
        // The variable belongs to the whole process, so TearDown removes it again; otherwise it
        // would outlast this test's service.
        setenv("WRENPOST_CA_FILE", FServer.CaFile().c_str(), 1);
        emulator::TBlueskySettings settings;
        settings.Handle = Handle;
        settings.AppPassword = Password;
        FServer.EnableBluesky(settings);
    }
    void TearDown() override { unsetenv("WRENPOST_CA_FILE"); }

    // Each client gets a new connection pool, so it starts with no connection left over from
    // another one. A different password is what makes the service refuse it.
    TBlueskyClient Client(const std::string& password = Password) const
    {
        return TBlueskyClient({FServer.BaseUrl(), Handle, password}, std::make_shared<wrenpost::TConnectionPool>());
    }
    // The callback appends each session it is given to FKept, so the list's size tells how often
    // one was opened or renewed. It captures the fixture, which must outlive the poster. Without
    // `stored` the poster begins with no session, as on a first run.
    TBlueskyPoster Poster(const TBlueskyClient& client, TBlueskySession stored = {})
    {
        return TBlueskyPoster(client, std::move(stored), [this](const TBlueskySession& s) { FKept.push_back(s); });
    }
    // The deadline is a fixed moment 30 seconds from this call, not a length of time, so each post
    // asks for a new policy instead of sharing one.
    static wrenpost::TRetryPolicy ThreeAttempts()
    {
        wrenpost::TRetryPolicy policy;
        policy.MaxAttempts = 3;
        policy.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return policy;
    }
    std::size_t Requests(const std::string& path) const
    {
        // The comparison adds 1 for a match and 0 otherwise. The count runs on through a test
        // unless the test clears the requests.
        std::size_t n = 0;
        for (const auto& r : FServer.Requests())
            n += r.Path == path;
        return n;
    }

    emulator::TEmulator FServer;
    // In the order the poster handed them over, so back() is the newest session.
    std::vector<TBlueskySession> FKept;
};

TEST_F(BlueskyPosterTest, PictureWithItsDescriptionThenAThreadOfReplies)
{
    const TBlueskyClient client = Client();
    TBlueskyPoster poster = Poster(client);
    const std::string link = "https://www.jma.go.jp/bosai/map.html";
    TBlueskyPost first;
    first.Text = "第1報 福島県沖 " + link;
    first.ImageBytes = Png(4000);
    first.AltText = "震央地図：福島県沖　M5.1";
    const TBlueskyOutcome one = poster.Post(first, ThreeAttempts());
    ASSERT_TRUE(one.Posted) << one.Reason;
    EXPECT_TRUE(one.PictureTrouble.empty()) << one.PictureTrouble;
    const TStrongRef root{one.Uri, one.Cid};
    TBlueskyPost second = Post("第2報");
    // Just the parent is given, and as that is the thread's first post it has to serve as the root
    // too.
    second.ReplyParent = root;
    const TBlueskyOutcome two = poster.Post(second, ThreeAttempts());
    ASSERT_TRUE(two.Posted) << two.Reason;
    TBlueskyPost third = Post("第3報");
    // From the third post on root and parent differ, so the caller has to carry the root along
    // itself.
    third.ReplyRoot = root;
    third.ReplyParent = TStrongRef{two.Uri, two.Cid};
    const TBlueskyOutcome three = poster.Post(third, ThreeAttempts());
    ASSERT_TRUE(three.Posted) << three.Reason;

    const auto blobs = FServer.BlueskyBlobs();
    const auto posts = FServer.BlueskyPosts();
    ASSERT_EQ(blobs.size(), 1u);
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(blobs[0].MimeType, "image/png");
    EXPECT_EQ(blobs[0].Size, 4000u);
    EXPECT_EQ(posts[0].Ref.Uri, one.Uri);
    EXPECT_EQ(posts[0].BlobCids, std::vector<std::string>{blobs[0].Cid});
    EXPECT_EQ(posts[0].AltTexts, std::vector<std::string>{first.AltText});
    EXPECT_EQ(posts[0].Langs, std::vector<std::string>{"ja"});
    ASSERT_EQ(posts[0].Facets.size(), 1u);
    // std::string counts bytes, as the facet does. The text before the link takes 21 bytes (five
    // kanji and two more of 3 each in the place and number, two spaces and a digit would be 24,
    // less the one kanji that is not there), so the range runs from find's result to the end of
    // the text.
    EXPECT_EQ(posts[0].Facets[0], (emulator::TBlueskyFacet{first.Text.find(link), first.Text.size(), link}));
    EXPECT_EQ(posts[1].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(posts[1].ReplyParent, posts[0].Ref);
    EXPECT_EQ(posts[2].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(posts[2].ReplyParent, posts[1].Ref);
    // Three posts and an upload went on one sign-in, reported to the callback once.
    EXPECT_EQ(FServer.BlueskySessions(), 1);
    EXPECT_EQ(FKept.size(), 1u);
}

TEST_F(BlueskyPosterTest, APictureThatCannotGoLeavesThePostWithoutIt)
{
    struct
    {
        const char* Name;
        std::string Bytes;
        bool Refused; // the service refuses the upload
        // How many uploads reach the service: 0 when the poster itself turns the picture down, 1
        // when the service does. Trouble is a piece of text the reported reason must contain.
        std::size_t Uploads;
        const char* Trouble;
    } const cases[] = {
        {"over the service's limit", Png(TBlueskyPoster::MaxImageBytes + 1), false, 0, "1000000"},
        {"not a picture", std::string(100, 'x'), false, 0, "no type"},
        {"refused by the service", Png(100), true, 1, "400"},
    };
    const TBlueskyClient client = Client();
    TBlueskyPoster poster = Poster(client);
    for (const auto& c : cases) {
        // The poster and the service are shared by the cases, so the requests are cleared to count
        // each case's uploads alone.
        FServer.ClearRequests();
        if (c.Refused)
            FServer.InjectFault(UploadBlob, {emulator::TFault::Kind::Status, 400, 0, 1, {}});
        TBlueskyPost post = Post(std::string("地図なし：") + c.Name, c.Bytes);
        post.AltText = "震央地図";
        const TBlueskyOutcome outcome = poster.Post(post, ThreeAttempts());
        EXPECT_TRUE(outcome.Posted) << c.Name << ": " << outcome.Reason;
        EXPECT_NE(outcome.PictureTrouble.find(c.Trouble), std::string::npos)
            << c.Name << ": " << outcome.PictureTrouble;
        EXPECT_EQ(Requests(UploadBlob), c.Uploads) << c.Name;
        // Posts pile up over the cases, so the last one is the post just made.
        EXPECT_TRUE(FServer.BlueskyPosts().back().BlobCids.empty()) << c.Name;
    }
}

TEST_F(BlueskyPosterTest, AStaleTokenIsRenewedOnceAndOnlyARefusedRenewalMakesANewSession)
{
    const TBlueskyClient client = Client();
    TBlueskyPoster poster = Poster(client);
    ASSERT_TRUE(poster.Post(Post("第1報"), ThreeAttempts()).Posted);

    // Both calls of a post with a picture go on the one renewal.
    FServer.ExpireBlueskyAccess();
    // The upload comes first and meets the expired token; the record that follows has to use the
    // renewed one, or a second renewal would be counted below.
    const TBlueskyOutcome renewed = poster.Post(Post("第2報", Png(500)), ThreeAttempts());
    EXPECT_TRUE(renewed.Posted) << renewed.Reason;
    EXPECT_TRUE(renewed.PictureTrouble.empty()) << renewed.PictureTrouble;
    // This counts the sessions made for this one post, while BlueskySessions() counts those of the
    // whole test, hence 0 here and 1 there.
    EXPECT_EQ(renewed.SessionsCreated, 0);
    EXPECT_EQ(Requests(RefreshSession), 1u);
    EXPECT_EQ(FServer.BlueskySessions(), 1);
    // One entry from the first sign-in and one from the renewal. The poster's current session must
    // be the one last handed over, since that is what a later run starts from.
    ASSERT_EQ(FKept.size(), 2u);
    EXPECT_EQ(poster.Session(), FKept.back());
    EXPECT_NE(FKept[0].AccessJwt, FKept[1].AccessJwt);

    FServer.ExpireBlueskyAccess();
    // With the access token expired and the renewal refused, signing in again is the one way left.
    // The renewal is still tried first, which brings its total to 2.
    FServer.RefuseBlueskyRefresh();
    const TBlueskyOutcome reopened = poster.Post(Post("第3報"), ThreeAttempts());
    EXPECT_TRUE(reopened.Posted) << reopened.Reason;
    EXPECT_EQ(reopened.SessionsCreated, 1);
    EXPECT_EQ(Requests(RefreshSession), 2u);
    EXPECT_EQ(FServer.BlueskySessions(), 2);

    // The session kept from this run serves the next one: no new session.
    TBlueskyPoster nextRun = Poster(client, FKept.back());
    const TBlueskyOutcome resumed = nextRun.Post(Post("第4報"), ThreeAttempts());
    EXPECT_TRUE(resumed.Posted) << resumed.Reason;
    EXPECT_EQ(FServer.BlueskySessions(), 2);
    EXPECT_EQ(FServer.BlueskyPosts().size(), 4u);
}

TEST_F(BlueskyPosterTest, FiftyPostsInARowShareOneSession)
{
    const TBlueskyClient client = Client();
    TBlueskyPoster poster = Poster(client);
    for (int i = 1; i <= 50; ++i)
        ASSERT_TRUE(poster.Post(Post("第" + std::to_string(i) + "報"), ThreeAttempts()).Posted) << i;
    // Counted at the service as well as in the requests, so a poster that signed in for each post
    // would show 50 here.
    EXPECT_EQ(Requests(CreateSession), 1u);
    EXPECT_EQ(FServer.BlueskySessions(), 1);
    EXPECT_EQ(FServer.BlueskyPosts().size(), 50u);
}

TEST_F(BlueskyPosterTest, BadCredentialsGiveOneClearReasonAndAreNotTriedAgain)
{
    const TBlueskyClient client = Client("wrong-password");
    TBlueskyPoster poster = Poster(client);
    // The second round shows that the refusal is remembered: it gives the same reason, yet the
    // sign-in count after the loop is still 1.
    for (int i = 0; i < 2; ++i) {
        const TBlueskyOutcome outcome = poster.Post(Post("第1報", Png(100)), ThreeAttempts());
        EXPECT_FALSE(outcome.Posted);
        // Attempts counts tries at the record, and without a session none is made.
        EXPECT_EQ(outcome.Attempts, 0);
        EXPECT_NE(outcome.Reason.find("refused the handle or app password"), std::string::npos) << outcome.Reason;
        EXPECT_NE(outcome.Reason.find("AuthenticationRequired"), std::string::npos) << outcome.Reason;
        EXPECT_TRUE(outcome.CredentialsRefused);
        // The picture could not go either, and that is reported beside the reason for the post.
        EXPECT_FALSE(outcome.PictureTrouble.empty());
        // What reaches the log never carries the password.
        EXPECT_EQ((outcome.Reason + outcome.PictureTrouble).find("wrong-password"), std::string::npos);
    }
    EXPECT_EQ(Requests(CreateSession), 1u);
    EXPECT_EQ(Requests(UploadBlob) + Requests(CreateRecord), 0u);
    EXPECT_TRUE(FKept.empty());
}

TEST_F(BlueskyPosterTest, ABusyServiceIsTriedAgainAndALimitedOneTellsItsWait)
{
    const TBlueskyClient client = Client();
    TBlueskyPoster poster = Poster(client);
    // One 503 and then a normal answer: the first attempt fails, the second posts, so Attempts is
    // 2.
    FServer.InjectFault(CreateRecord, {emulator::TFault::Kind::Status, 503, 0, 1, {}});
    const TBlueskyOutcome busy = poster.Post(Post("第1報"), ThreeAttempts());
    EXPECT_TRUE(busy.Posted) << busy.Reason;
    EXPECT_EQ(busy.Attempts, 2);

    // A limit that resets within a second is waited out.
    FServer.InjectFault(CreateRecord, {emulator::TFault::Kind::Status, 429, 0, 1, {}});
    const TBlueskyOutcome brief = poster.Post(Post("第2報"), ThreeAttempts());
    EXPECT_TRUE(brief.Posted) << brief.Reason;
    EXPECT_EQ(brief.Attempts, 2);

    // One that resets past the deadline is not, and tells the caller how long the service wants.
    const auto now = std::chrono::system_clock::now();
    // The cast drops the fraction of a second, so the wait is at most 120 seconds and starts out
    // above 119. The lower bound of 110 leaves room for a slow run.
    const long long reset = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + 120;
    FServer.InjectFault(CreateRecord,
                        {emulator::TFault::Kind::Status, 429, 0, 3, {{"ratelimit-reset", std::to_string(reset)}}});
    const TBlueskyOutcome limited = poster.Post(Post("第3報"), ThreeAttempts());
    EXPECT_FALSE(limited.Posted);
    EXPECT_EQ(limited.Status, 429);
    // A single attempt out of three: a wait of about 120 seconds does not fit the 30-second
    // deadline, so the poster gives up at once instead of using up its tries.
    EXPECT_EQ(limited.Attempts, 1);
    ASSERT_TRUE(limited.LimitedFor);
    EXPECT_GT(*limited.LimitedFor, std::chrono::seconds(110));
    EXPECT_LE(*limited.LimitedFor, std::chrono::seconds(120));
    EXPECT_NE(limited.Reason.find("RateLimitExceeded"), std::string::npos) << limited.Reason;
}

// Every try of a post carries one record key: after a try whose answer was lost, and in a later run
// that may have posted it, the record of that key is looked up before the post goes again.
TEST_F(BlueskyPosterTest, APostWhoseAnswerWasLostIsLookedUpByItsKeyBeforeItGoesAgain)
{
    const std::string GetRecord = "/xrpc/com.atproto.repo.getRecord";
    struct Case
    {
        const char* Name;
        bool AnswerCut;        // this try's answer is lost
        bool EarlierRunPosted; // an earlier run's try with the same key posted it, unseen
        bool FirstLookFails;   // then the key is refused as taken, and looked up again
        bool Found;
        // Lookups expected. In the third case the first look fails, the record is sent and refused
        // as taken, and a second look finds it, which makes 2. In the last the look finds nothing
        // and the record is sent, which makes 1.
        std::size_t Looks;
    };
    const Case cases[] = {
        {"cut answer, found by its key", true, false, false, true, 1},
        {"earlier run posted it", false, true, false, true, 1},
        {"earlier run posted it, first look failed", false, true, true, true, 2},
        {"earlier run did not", false, false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        emulator::TBlueskySettings settings;
        settings.Handle = Handle;
        settings.AppPassword = Password;
        // Each case needs a service without posts, since it ends by expecting exactly one.
        FServer.EnableBluesky(settings);
        FServer.ClearFaults();
        const TBlueskyClient client = Client();
        TBlueskyPost post = Post("第1報 震度3");
        post.RecordKey = RecordKey(1'781'000'000'000'000, 7);
        if (c.EarlierRunPosted) {
            // A poster of its own plays the earlier run. It leaves its record under the same key,
            // and its outcome goes no further than this check.
            ASSERT_TRUE(Poster(client).Post(post, ThreeAttempts()).Posted);
        }
        // The faults are set after the earlier run, which would otherwise use them up.
        if (c.AnswerCut)
            FServer.InjectFault(CreateRecord, {emulator::TFault::Kind::Cut, 0, 0, 1, {}});
        if (c.FirstLookFails)
            FServer.InjectFault(GetRecord, {emulator::TFault::Kind::Status, 500, 0, 1, {}});
        // True in the last case too, where nothing was posted: the caller cannot know. It is false
        // for the cut answer, whose one look must come from the lost answer itself.
        post.MaybePostedBefore = !c.AnswerCut;
        // Drops the earlier run's requests, so the lookups counted are this run's.
        FServer.ClearRequests();

        TBlueskyPoster poster = Poster(client);
        const TBlueskyOutcome outcome = poster.Post(post, ThreeAttempts());
        ASSERT_TRUE(outcome.Posted) << outcome.Reason;
        EXPECT_EQ(outcome.FoundPosted, c.Found);
        EXPECT_EQ(Requests(GetRecord), c.Looks);
        const auto posts = FServer.BlueskyPosts();
        ASSERT_EQ(posts.size(), 1u) << "never twice";
        EXPECT_EQ(outcome.Uri, posts[0].Ref.Uri);
        EXPECT_EQ(outcome.Cid, posts[0].Ref.Cid);
        // The key is what follows the last slash of the record's address.
        EXPECT_EQ(posts[0].Ref.Uri.substr(posts[0].Ref.Uri.rfind('/') + 1), post.RecordKey);
    }
}

// The service made the record and dropped the connection before its answer; libcurl, which had
// reused it, sent the record again by itself and the key was refused as taken. That refusal is
// the first sending's doing: the record is looked up by its key and counts as posted, once.
TEST_F(BlueskyPosterTest, ARecordSentTwiceInOneTryIsFoundByItsKeyAndPostedOnce)
{
    const std::string GetRecord = "/xrpc/com.atproto.repo.getRecord";
    struct Case
    {
        const char* Name;
        bool EarlierRunTried; // MaybePostedBefore: its key looked up before it goes
        // One look follows the refusal in both cases; an earlier run's try adds one before the
        // record is sent.
        std::size_t Looks;
    };
    const Case cases[] = {
        {"a try of its own", false, 1},
        {"after an earlier run's try", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        emulator::TBlueskySettings settings;
        settings.Handle = Handle;
        settings.AppPassword = Password;
        FServer.EnableBluesky(settings);
        FServer.ClearFaults();
        FServer.ClearRequests();
        // A new client means a new pool, so the connection the record reuses is one this case
        // opened itself.
        const TBlueskyClient client = Client();
        TBlueskyPost post = Post("第1報 震度3");
        post.MaybePostedBefore = c.EarlierRunTried;
        // The session's request leaves the connection that the record reuses.
        FServer.InjectFault(CreateRecord, {emulator::TFault::Kind::MadeThenReset, 0, 0, 1, {}});

        TBlueskyPoster poster = Poster(client);
        const TBlueskyOutcome outcome = poster.Post(post, ThreeAttempts());
        ASSERT_TRUE(outcome.Posted) << outcome.Reason;
        EXPECT_TRUE(outcome.FoundPosted);
        // The resend happens inside libcurl, below the poster's own retries, so the service sees
        // two requests where the poster counts one attempt.
        EXPECT_EQ(outcome.Attempts, 1);
        EXPECT_EQ(Requests(CreateRecord), 2u); // the first sending and libcurl's own second one
        EXPECT_EQ(Requests(GetRecord), c.Looks);
        const auto posts = FServer.BlueskyPosts();
        ASSERT_EQ(posts.size(), 1u) << "never twice";
        EXPECT_EQ(outcome.Uri, posts[0].Ref.Uri);
        EXPECT_EQ(outcome.Cid, posts[0].Ref.Cid);
    }
}

} // namespace

#include "misskey/MisskeyPoster.h"
#include "emulator/Emulator.h"
#include "misskey/NoteText.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace misskey;
using emulator::TRecordedRequest;

namespace {

// A Misskey server of our own on loopback, trusted through the extra-authorities variable.
class MisskeyPosterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FServer.Start(0);
        setenv("WRENPOST_CA_FILE", FServer.CaFile().c_str(), 1);
        emulator::TMisskeySettings settings;
        settings.Token = "good-token";
        settings.MaxNoteTextLength = 20;
        FServer.EnableMisskey(settings);
    }
    void TearDown() override { unsetenv("WRENPOST_CA_FILE"); }

    TMisskeyClient Client(const std::string& token) const
    {
        return TMisskeyClient({FServer.BaseUrl(), token}, std::make_shared<wrenpost::TConnectionPool>());
    }
    static wrenpost::TRetryPolicy ThreeAttempts()
    {
        wrenpost::TRetryPolicy policy;
        policy.MaxAttempts = 3;
        policy.Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        return policy;
    }
    std::size_t Requests(const char* path) const
    {
        std::size_t n = 0;
        for (const auto& r : FServer.Requests())
            n += r.Path == path;
        return n;
    }
    std::size_t NoteRequests() const { return Requests("/api/notes/create"); }

    emulator::TEmulator FServer;
    // A PNG signature is enough for the server to take the file as an image; a zero byte and a
    // high one show that the bytes go up as they are.
    const std::string FMap = std::string("\x89PNG\r\n\x1a\n\0\xFF", 10) + std::string(64, 'x');
};

std::string Md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char Digits[] = "0123456789abcdef";
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0f];
    }
    return hex;
}

TEST_F(MisskeyPosterTest, MapWithItsDescriptionThenAReplyToTheFirstNote)
{
    const TMisskeyClient client = Client("good-token");
    TMisskeyPoster poster(client);
    const TMisskeyOutcome first =
        poster.Post({"第1報 福島県沖", FMap, "", "震央地図：福島県沖　M5.1", "", "public"}, ThreeAttempts());
    ASSERT_TRUE(first.Posted) << first.Reason;
    EXPECT_TRUE(first.PictureTrouble.empty()) << first.PictureTrouble;
    const TMisskeyOutcome second = poster.Post({"第2報 福島県沖", "", "", "", first.NoteId, "home"}, ThreeAttempts());
    ASSERT_TRUE(second.Posted) << second.Reason;

    const auto files = FServer.MisskeyFiles();
    const auto notes = FServer.MisskeyNotes();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(files[0].Size, FMap.size());
    EXPECT_EQ(files[0].Md5, Md5Hex(FMap));
    EXPECT_EQ(files[0].Type, "image/png");
    EXPECT_EQ(files[0].Name, "map.png");
    EXPECT_EQ(files[0].Comment, "震央地図：福島県沖　M5.1");
    EXPECT_EQ(notes[0].Id, first.NoteId);
    EXPECT_EQ(notes[0].FileIds, std::vector<std::string>{files[0].Id});
    EXPECT_EQ(notes[0].Visibility, "public");
    EXPECT_EQ(notes[1].ReplyId, first.NoteId);
    EXPECT_EQ(notes[1].Visibility, "home");
}

// The part carries the type the caller gave, else the one the bytes tell, and a name made of it;
// bytes that tell none go nowhere, and the note goes without them.
TEST_F(MisskeyPosterTest, APicturesTypeIsTheOneGivenElseTheOneItsBytesTell)
{
    struct Case
    {
        const char* Name;
        std::string Bytes;
        std::string Type;
        const char* PartHeaders; // of the file part; nullptr: no upload
    };
    const Case cases[] = {
        {"PNG, told by its bytes", FMap, "", "filename=\"map.png\"\r\nContent-Type: image/png\r\n"},
        {"JPEG, told by its bytes", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(32, 'j'), "",
         "filename=\"map.jpg\"\r\nContent-Type: image/jpeg\r\n"},
        {"WebP, told by its bytes", std::string("RIFF\x20\0\0\0WEBPVP8 ", 16) + std::string(24, 'w'), "",
         "filename=\"map.webp\"\r\nContent-Type: image/webp\r\n"},
        {"a type the caller gave", "BM" + std::string(40, 'b'), "image/bmp",
         "filename=\"map\"\r\nContent-Type: image/bmp\r\n"},
        {"bytes that tell nothing", "not a picture", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.ClearRequests();
        const TMisskeyClient client = Client("good-token");
        TMisskeyPoster poster(client);
        const TMisskeyOutcome outcome = poster.Post({"第1報", c.Bytes, c.Type, "地図", "", "public"}, ThreeAttempts());
        ASSERT_TRUE(outcome.Posted) << outcome.Reason;
        const auto notes = FServer.MisskeyNotes();
        ASSERT_FALSE(notes.empty());
        std::vector<TRecordedRequest> uploads;
        for (const auto& r : FServer.Requests())
            if (r.Path == "/api/drive/files/create")
                uploads.push_back(r);
        if (!c.PartHeaders) {
            EXPECT_TRUE(uploads.empty());
            EXPECT_TRUE(notes.back().FileIds.empty());
            EXPECT_NE(outcome.PictureTrouble.find("no type"), std::string::npos) << outcome.PictureTrouble;
            continue;
        }
        EXPECT_TRUE(outcome.PictureTrouble.empty()) << outcome.PictureTrouble;
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_NE(uploads[0].Body.find(std::string(c.PartHeaders) + "\r\n" + c.Bytes + "\r\n"), std::string::npos)
            << uploads[0].Body;
        const auto files = FServer.MisskeyFiles();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(files.back().Md5, Md5Hex(c.Bytes));
        EXPECT_EQ(notes.back().FileIds, std::vector<std::string>{files.back().Id});
    }
}

// No picture: the note goes alone, with no upload before it.
TEST_F(MisskeyPosterTest, ANoteWithoutPictureBytesSendsNoUpload)
{
    const TMisskeyClient client = Client("good-token");
    TMisskeyPoster poster(client);
    const TMisskeyOutcome outcome = poster.Post({"第1報", "", "image/png", "地図", "", "public"}, ThreeAttempts());
    ASSERT_TRUE(outcome.Posted) << outcome.Reason;
    EXPECT_TRUE(outcome.PictureTrouble.empty()) << outcome.PictureTrouble;
    ASSERT_EQ(NoteRequests(), 1u);
    EXPECT_EQ(Requests("/api/drive/files/create"), 0u);
    EXPECT_TRUE(FServer.MisskeyFiles().empty());
    ASSERT_EQ(FServer.MisskeyNotes().size(), 1u);
    EXPECT_TRUE(FServer.MisskeyNotes()[0].FileIds.empty());
}

TEST_F(MisskeyPosterTest, TextOverTheServersOwnLimitIsCutAndTheLimitAskedOnce)
{
    const TMisskeyClient client = Client("good-token");
    TMisskeyPoster poster(client);
    const std::string text = "緊急地震速報（予報）第3報\n福島県沖で地震　最大震度3程度";
    for (int i = 0; i < 2; ++i) {
        const TMisskeyOutcome outcome = poster.Post({text, "", "", "", "", "public"}, ThreeAttempts());
        ASSERT_TRUE(outcome.Posted) << outcome.Reason;
        EXPECT_TRUE(outcome.TextCut);
    }
    EXPECT_EQ(FServer.MisskeyNotes().back().Text, "緊急地震速報（予報）第3報…");
    std::size_t metas = 0;
    for (const auto& r : FServer.Requests())
        metas += r.Path == "/api/meta";
    EXPECT_EQ(metas, 1u);
}

// A server that does not answer its meta costs one warning a short wait, not every warning its time.
TEST_F(MisskeyPosterTest, AnUnansweredLimitIsAskedOnceBrieflyAndTheDefaultHolds)
{
    FServer.InjectFault("/api/meta", {emulator::TFault::Kind::Stall, 503, 0, 1, {}});
    const TMisskeyClient client = Client("good-token");
    TMisskeyPoster poster(client);
    for (const char* text : {"第1報", "第2報"}) {
        const auto start = std::chrono::steady_clock::now();
        const TMisskeyOutcome outcome = poster.Post({text, "", "", "", "", "public"}, ThreeAttempts());
        EXPECT_TRUE(outcome.Posted) << outcome.Reason;
        EXPECT_LT(std::chrono::steady_clock::now() - start, TMisskeyPoster::MetaAttemptLimit + std::chrono::seconds(5));
    }
    std::size_t metas = 0;
    for (const auto& r : FServer.Requests())
        metas += r.Path == "/api/meta";
    EXPECT_EQ(metas, 1u);
}

TEST_F(MisskeyPosterTest, BusyServerIsTriedAgainAndBadCredentialsAreNot)
{
    FServer.InjectFault("/api/notes/create", {emulator::TFault::Kind::Status, 503, 0, 2, {}});
    const TMisskeyClient client = Client("good-token");
    TMisskeyPoster poster(client);
    const TMisskeyOutcome busy = poster.Post({"第1報", "", "", "", "", "public"}, ThreeAttempts());
    EXPECT_TRUE(busy.Posted) << busy.Reason;
    EXPECT_EQ(busy.Attempts, 3);

    FServer.ClearRequests();
    const TMisskeyClient wrong = Client("stale-token");
    TMisskeyPoster refused(wrong);
    const TMisskeyOutcome outcome = refused.Post({"第2報", FMap, "", "地図", "", "public"}, ThreeAttempts());
    EXPECT_FALSE(outcome.Posted);
    EXPECT_EQ(outcome.Status, 401);
    EXPECT_EQ(outcome.Attempts, 1);
    EXPECT_NE(outcome.Reason.find("AUTHENTICATION_FAILED"), std::string::npos) << outcome.Reason;
    EXPECT_NE(outcome.PictureTrouble.find("401"), std::string::npos) << outcome.PictureTrouble;
    EXPECT_EQ(NoteRequests(), 1u);
    // What reaches the log never carries the token.
    EXPECT_EQ((outcome.Reason + outcome.PictureTrouble).find("stale-token"), std::string::npos);
}

// The server has no duplicate check: a note whose answer was lost is looked for before it goes
// again, and goes again only when it is not there or the look fails (twice beats never). The note
// is a reply, which the server lists only when asked to.
TEST_F(MisskeyPosterTest, ANoteWhoseAnswerWasLostIsLookedForBeforeItGoesAgain)
{
    struct Case
    {
        const char* Name;
        bool AnswerCut;                             // this try's answer is lost
        std::optional<emulator::TFault> NotesFault; // on the look at the account's notes
        bool EarlierRunPosted;                      // an earlier run's try posted it, unseen
        std::size_t Replies;                        // on the server in the end
        bool Found;
        bool MayBeTwice;
    };
    const Case cases[] = {
        {"cut answer, note found", true, std::nullopt, false, 1, true, false},
        {"cut answer, look refused", true, emulator::TFault{emulator::TFault::Kind::Status, 500, 0, 5, {}}, false, 2,
         false, true},
        {"earlier run posted it", false, std::nullopt, true, 1, true, false},
        {"earlier run did not", false, std::nullopt, false, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FServer.EnableMisskey({"good-token"});
        FServer.ClearFaults();
        const TMisskeyClient client = Client("good-token");
        TMisskeyPoster poster(client);
        const TMisskeyOutcome first = poster.Post({"第1報\n震度3", "", "", "", "", "public"}, ThreeAttempts());
        ASSERT_TRUE(first.Posted) << first.Reason;
        TMisskeyPost reply{"第2報\n震度4", "", "", "", first.NoteId, "public"};
        if (c.EarlierRunPosted) {
            ASSERT_TRUE(TMisskeyPoster(client).Post(reply, ThreeAttempts()).Posted);
        }
        if (c.AnswerCut)
            FServer.InjectFault("/api/notes/create", {emulator::TFault::Kind::Cut, 0, 0, 1, {}});
        if (c.NotesFault)
            FServer.InjectFault("/api/users/notes", *c.NotesFault);
        reply.MaybePostedBefore = !c.AnswerCut;

        const TMisskeyOutcome second = poster.Post(reply, ThreeAttempts());
        ASSERT_TRUE(second.Posted) << second.Reason;
        EXPECT_EQ(second.FoundPosted, c.Found);
        EXPECT_EQ(second.MayBeTwice, c.MayBeTwice);
        const auto notes = FServer.MisskeyNotes();
        ASSERT_EQ(notes.size(), c.Replies + 1);
        for (std::size_t i = 1; i < notes.size(); ++i)
            EXPECT_EQ(notes[i].ReplyId, first.NoteId);
        EXPECT_EQ(second.NoteId, c.Found ? notes[1].Id : notes.back().Id);
    }
}

// The server makes the note and drops the connection before its answer; libcurl, which had reused
// that connection, sends the note again at once and the server makes it a second time. The later
// copy is deleted when the two are certainly one post (same text and reply, both made during the
// try), and left with the reason otherwise. A second sending that fails is one whose first answer
// was lost: the note is looked for at once.
TEST_F(MisskeyPosterTest, ANoteTheServerMadeTwiceForOneResentRequestIsDeletedOnce)
{
    using emulator::TFault;
    enum class TServerClock
    {
        Running,
        HourLateForTheFirst, // the same text posted an hour before, by the server's clock
        Standing             // every note made at one moment by the server's clock
    };
    struct Case
    {
        const char* Name;
        TFault::Kind Fault; // of the note's first sending
        const char* FaultedPath;
        std::optional<TFault> Other; // on FaultedPath
        bool EarlierRunTried;        // MaybePostedBefore: looked for before it goes
        TServerClock Clock;
        bool SameTextBefore; // the account had posted the same text before this post
        std::size_t Left;    // notes of this text on the server in the end
        bool Deleted;
        bool Found;              // among the account's notes, before it went again
        const char* LeftBecause; // part of DuplicateLeft; nullptr: empty
    };
    const TFault serverError{TFault::Kind::Status, 500, 0, 5, {}};
    const TFault secondBusy{TFault::Kind::Status, 503, 1, 1, {}}; // the sending after the first
    const Case cases[] = {
        {"made twice, the later deleted", TFault::Kind::MadeThenReset, nullptr, std::nullopt, false,
         TServerClock::Running, false, 1, true, false, nullptr},
        {"reset before it was made", TFault::Kind::Reset, nullptr, std::nullopt, false, TServerClock::Running, false, 1,
         false, false, nullptr},
        {"made twice after an earlier run's try", TFault::Kind::MadeThenReset, nullptr, std::nullopt, true,
         TServerClock::Running, false, 1, true, false, nullptr},
        {"made twice beside the same text an hour older", TFault::Kind::MadeThenReset, nullptr, std::nullopt, false,
         TServerClock::HourLateForTheFirst, true, 2, true, false, nullptr},
        {"made, the second sending refused busy", TFault::Kind::MadeThenReset, "/api/notes/create", secondBusy, false,
         TServerClock::Running, false, 1, false, true, nullptr},
        {"made twice, the notes unreadable", TFault::Kind::MadeThenReset, "/api/users/notes", serverError, false,
         TServerClock::Running, false, 2, false, false, "could not be read (status 500"},
        {"made twice, the deletion refused", TFault::Kind::MadeThenReset, "/api/notes/delete", serverError, false,
         TServerClock::Running, false, 2, false, false, "could not be deleted (status 500"},
        {"made twice while the server's clock stood", TFault::Kind::MadeThenReset, nullptr, std::nullopt, false,
         TServerClock::Standing, true, 3, false, false, "too many to tell"},
    };
    const std::string text = "第1報\n震度3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto hourBack = std::make_shared<std::atomic<bool>>(c.Clock == TServerClock::HourLateForTheFirst);
        const auto stood = std::chrono::system_clock::now();
        emulator::TMisskeySettings settings;
        settings.Token = "good-token";
        settings.Clock = [clock = c.Clock, hourBack, stood] {
            if (clock == TServerClock::Standing)
                return stood;
            return std::chrono::system_clock::now() - (*hourBack ? std::chrono::hours(1) : std::chrono::hours(0));
        };
        FServer.EnableMisskey(settings);
        FServer.ClearFaults();
        const TMisskeyClient client = Client("good-token");
        if (c.SameTextBefore) {
            ASSERT_TRUE(TMisskeyPoster(client).Post({text, "", "", "", "", "public"}, ThreeAttempts()).Posted);
        }
        *hourBack = false;
        FServer.ClearRequests();
        TMisskeyPoster poster(client);
        // The poster's first request, for the text limit, leaves the connection that the note reuses.
        FServer.InjectFault("/api/notes/create", {c.Fault, 503, 0, 1, {}});
        if (c.Other)
            FServer.InjectFault(c.FaultedPath, *c.Other);
        TMisskeyPost post{text, "", "", "", "", "public"};
        post.MaybePostedBefore = c.EarlierRunTried;

        const TMisskeyOutcome outcome = poster.Post(post, ThreeAttempts());
        ASSERT_TRUE(outcome.Posted) << outcome.Reason;
        EXPECT_EQ(outcome.Attempts, 1);
        EXPECT_EQ(outcome.FoundPosted, c.Found);
        EXPECT_EQ(NoteRequests(), 2u); // the first sending and libcurl's own second one
        const auto notes = FServer.MisskeyNotes();
        ASSERT_EQ(notes.size(), c.Left);
        EXPECT_EQ(outcome.NoteId, notes.back().Id); // the first sending's copy when the later went
        EXPECT_EQ(!outcome.DuplicateDeleted.empty(), c.Deleted);
        for (const auto& note : notes)
            EXPECT_NE(note.Id, outcome.DuplicateDeleted);
        if (c.LeftBecause) {
            EXPECT_NE(outcome.DuplicateLeft.find(c.LeftBecause), std::string::npos) << outcome.DuplicateLeft;
        } else {
            EXPECT_EQ(outcome.DuplicateLeft, "");
        }
        const bool deleteTried = c.Deleted || (c.FaultedPath && std::string(c.FaultedPath) == "/api/notes/delete");
        EXPECT_EQ(Requests("/api/notes/delete"), deleteTried ? 1u : 0u);
        // Neither the outcome nor its reasons carry the token.
        EXPECT_EQ((outcome.DuplicateLeft + outcome.Reason).find("good-token"), std::string::npos);
    }
}

} // namespace

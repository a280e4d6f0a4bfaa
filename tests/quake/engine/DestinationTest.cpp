// Warnings to X, Misskey and Bluesky at once, against the emulator standing in for all three: each
// network gets every warning with its map and its own reply thread, and one network's trouble
// never holds up another.
#include "NetworkFixture.h"
#include "quake/SendConditions.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/XAccount.h"
#include "quake/engine/XDestination.h"

#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

#include <algorithm>

using namespace tremlark;

namespace {

// The networks wired as the engine wires them: X through its account, one fan-out over them all.
class DestinationTest : public nettest::NetworkFixture
{
protected:
    void TearDown() override
    {
        FFanOut.SetDestinations({});
        FX.reset();
        FAccount.Close();
        NetworkFixture::TearDown();
    }

    // X from the token files in AppDir, by the settings as they are now.
    void MakeX(TRecordJournal* journal = nullptr)
    {
        FAccount.CreateClient();
        ASSERT_TRUE(FAccount.HasClient());
        FX = std::make_unique<TXDestination>(FAccount, TXRules{FSettings.XAltText, FSettings.Reserve},
                                             TThreadRules{FSettings.ReplyThread, FSettings.SignificantOnly}, journal);
    }
    void Offer(const QString& record, qint64 journalId = 0, qint64 takenAtMs = 0)
    {
        FFanOut.Offer(record, journalId, takenAtMs, std::chrono::steady_clock::now());
    }
    std::size_t NoteRequests() const { return Requests(nettest::NotePath).size(); }

    TPostSettings FSettings;
    TSendConditions FConditions;
    TPostFanOut FFanOut{FSettings, FConditions};
    TXAccount FAccount;
    std::unique_ptr<TXDestination> FX;
};

TEST_F(DestinationTest, AWarningWithItsMapAndDescriptionReachesBothNetworksAndFollowUpsThreadOnEach)
{
    AuthorizeIntoAppDir();
    FSettings.ReplyThread = true;
    FSettings.XAltText = true;
    MakeX();
    const auto misskey = Misskey();
    FFanOut.SetDestinations({FX.get(), misskey.get()});
    Offer(Report(1));
    Offer(Report(2));
    ASSERT_TRUE(RunUntil([&] {
        return XPosted().size() == 2 && FServer->MisskeyNotes().size() == 2 && MisskeyLines().size() == 2;
    })) << Joined(Errors());
    misskey->Close(false);

    const auto tweets = FServer->Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    ASSERT_EQ(tweets[0].MediaIds.size(), 1u);
    EXPECT_EQ(tweets[1].InReplyTo, tweets[0].Id);
    const auto media = FServer->Media();
    const auto map = std::find_if(media.begin(), media.end(),
                                  [&](const emulator::TMediaRecord& m) { return m.Id == tweets[0].MediaIds[0]; });
    ASSERT_NE(map, media.end());
    EXPECT_EQ(map->AltText, "震央地図：福島県沖　M5.1　最大震度3");

    const auto notes = FServer->MisskeyNotes();
    const auto files = FServer->MisskeyFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Size, static_cast<std::size_t>(QFileInfo(MapFile()).size())) << "the whole map file";
    EXPECT_EQ(files[0].Comment, "震央地図：福島県沖　M5.1　最大震度3");
    EXPECT_EQ(notes[0].FileIds, std::vector<std::string>{files[0].Id});
    EXPECT_NE(notes[0].Text.value_or("").find("福島県沖"), std::string::npos);
    EXPECT_EQ(notes[1].ReplyId, notes[0].Id);
    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(notes[0].Id)));
    EXPECT_EQ(Results().size(), 2);
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());
}

// Bluesky's thread names its first post as the root and the last one as the parent.
TEST_F(DestinationTest, AWarningWithItsMapReachesBlueskyTooAndFollowUpsThreadByRootAndParent)
{
    AuthorizeIntoAppDir();
    MakeX();
    const auto misskey = Misskey();
    const auto bluesky = Bluesky();
    FFanOut.SetDestinations({FX.get(), misskey.get(), bluesky.get()});
    for (int serial = 1; serial <= 3; ++serial)
        Offer(Report(serial));
    ASSERT_TRUE(RunUntil([&] {
        return XPosted().size() == 3 && FServer->MisskeyNotes().size() == 3 && MisskeyLines().size() == 3 &&
               BlueskyLines().size() == 3;
    })) << Joined(Errors());
    misskey->Close(false);
    bluesky->Close(false);

    EXPECT_EQ(FServer->Tweets().size(), 3u);
    const auto posts = FServer->BlueskyPosts();
    ASSERT_EQ(posts.size(), 3u) << Joined(BlueskyLines());
    EXPECT_EQ(FServer->BlueskyBlobs().size(), 3u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.AltTexts, std::vector<std::string>{"震央地図：福島県沖　M5.1　最大震度3"});
        EXPECT_EQ(post.Langs, std::vector<std::string>{"ja"});
        EXPECT_NE(post.Text.find("福島県沖"), std::string::npos);
    }
    EXPECT_FALSE(posts[0].ReplyRoot);
    ASSERT_TRUE(posts[1].ReplyRoot && posts[1].ReplyParent);
    ASSERT_TRUE(posts[2].ReplyRoot && posts[2].ReplyParent);
    EXPECT_EQ(*posts[1].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(*posts[1].ReplyParent, posts[0].Ref);
    EXPECT_EQ(*posts[2].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(*posts[2].ReplyParent, posts[1].Ref);
    EXPECT_EQ(FServer->BlueskySessions(), 1);
    EXPECT_TRUE(BlueskyLines()[0].startsWith(QStringLiteral("Bluesky:Posted earthquake ")));
    EXPECT_TRUE(BlueskyLines()[0].contains(QString::fromStdString(posts[0].Ref.Uri)));
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());
}

// The session outlives the program, kept protected: a restart whose access token has expired
// renews it instead of making another, and a map over the service's limit goes up shrunk.
TEST_F(DestinationTest, BlueskysSessionOutlivesARestartAndALargeMapIsShrunkToFit)
{
    {
        const auto bluesky = Bluesky();
        bluesky->Offer(Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報")));
        ASSERT_TRUE(RunUntil([&] { return BlueskyLines().size() == 1; }));
    }
    const std::filesystem::path sessionFile = FTemp.Path() / "BlueskySession.json";
    const std::string kept = platform::ReadProtectedText(sessionFile).value_or("");
    EXPECT_NE(kept.find("refreshJwt"), std::string::npos);
    EXPECT_EQ(std::filesystem::status(sessionFile).permissions() & std::filesystem::perms::group_all,
              std::filesystem::perms::none);

    // A map of noise, which no encoder makes small without losing quality: some 1.5 MB as PNG.
    QImage noise(720, 720, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, QRandomGenerator::global()->generate());
    const QString map = QString::fromStdString((FTemp.Path() / "UpImages" / "large.png").string());
    ASSERT_TRUE(noise.save(map, "PNG"));
    ASSERT_GT(QFile(map).size(), 1'400'000);

    FServer->ExpireBlueskyAccess();
    const auto bluesky = Bluesky();
    bluesky->Offer(
        Post(QStringLiteral("earthquake A 第2報"), QStringLiteral("第2報"), map, QStringLiteral("震央地図")));
    ASSERT_TRUE(RunUntil([&] { return BlueskyLines().size() == 2; }));
    bluesky->Close(false);

    EXPECT_TRUE(BlueskyLines()[1].startsWith(QStringLiteral("Bluesky:Posted earthquake A 第2報")))
        << BlueskyLines()[1].toStdString();
    EXPECT_EQ(FServer->BlueskySessions(), 1) << "the restart renewed the kept session";
    EXPECT_NE(platform::ReadProtectedText(sessionFile).value_or(""), kept) << "the renewed one is kept";
    const auto blobs = FServer->BlueskyBlobs();
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_LE(blobs[0].Size, 1'000'000u);
    EXPECT_EQ(FServer->BlueskyPosts().back().AltTexts, std::vector<std::string>{"震央地図"});
    EXPECT_TRUE(Errors().isEmpty()) << Joined(Errors());
}

TEST_F(DestinationTest, ABusyThenStalledMisskeyNeverHoldsUpXAndCatchesUpInOrder)
{
    AuthorizeIntoAppDir();
    FServer->InjectFault(nettest::NotePath, {emulator::TFault::Kind::Status, 503, 0, 3, {}});
    FServer->InjectFault(nettest::NotePath, {emulator::TFault::Kind::Stall, 503, 3, 1, {}});
    MakeX();
    const auto misskey = Misskey();
    FFanOut.SetDestinations({FX.get(), misskey.get()});
    for (int serial = 1; serial <= 3; ++serial)
        Offer(Report(serial));
    ASSERT_TRUE(RunUntil([&] { return XPosted().size() == 3; })) << Joined(Errors());
    EXPECT_EQ(FServer->Tweets().size(), 3u);
    EXPECT_TRUE(FServer->MisskeyNotes().empty());

    // Once the server answers again, what is still worth posting goes in order; the first report,
    // which met the busy answers, was given up with its line.
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 3; })) << Joined(MisskeyLines());
    misskey->Close(false);
    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Gave up earthquake "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("第1報 after 3 attempt(s): status 503"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[2].toStdString();
    const auto notes = FServer->MisskeyNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].Text.value_or("").find("第2報"), std::string::npos);
    EXPECT_NE(notes[1].Text.value_or("").find("第3報"), std::string::npos);
}

// A map whose file is gone costs the note nothing: it goes at once without it, with one line
// that says so, and no upload is tried for it.
TEST_F(DestinationTest, AMissingMapFileLeavesTheNoteWithoutItAtOnce)
{
    const auto misskey = Misskey();
    const QString gone = QString::fromStdString((FTemp.Path() / "UpImages" / "Img9999.png").string());
    misskey->Offer(
        Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報"), gone, QStringLiteral("震央地図")));
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 1; }));
    misskey->Close(false);

    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake A 第1報 as note ")))
        << lines[0].toStdString();
    const auto notes = FServer->MisskeyNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].FileIds.empty());
    EXPECT_EQ(Uploads(), 0u);
    EXPECT_EQ(NoteRequests(), 1u);
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 1) << Joined(errors);
    EXPECT_EQ(errors[0], QStringLiteral("Misskey:The map of earthquake A 第1報 did not go up (there is no file %1); "
                                        "the note went without it")
                             .arg(gone));
}

// The server's limit, once it says how long it lasts, is kept: what would only be refused again
// is held back without a request, with its line, and X posts on.
TEST_F(DestinationTest, ALimitTheServerAnnouncedHoldsTheNextNotesWithoutAskingAgain)
{
    emulator::TMisskeySettings limited;
    limited.Token = MisskeyToken.toStdString();
    limited.NoteLimit = 1;
    FServer->EnableMisskey(limited);
    AuthorizeIntoAppDir();
    MakeX();
    const auto misskey = Misskey();
    FFanOut.SetDestinations({FX.get(), misskey.get()});
    for (int serial = 1; serial <= 3; ++serial)
        Offer(Report(serial));
    ASSERT_TRUE(RunUntil([&] { return XPosted().size() == 3 && MisskeyLines().size() == 3; })) << Joined(Errors());
    misskey->Close(false);

    EXPECT_EQ(FServer->Tweets().size(), 3u);
    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("第2報 after 1 attempt(s): status 429 RATE_LIMIT_EXCEEDED")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Misskey:Held back earthquake 20140413181612 第3報: the server "
                                                   "asked for no notes")))
        << lines[2].toStdString();
    EXPECT_EQ(NoteRequests(), 2u);
}

TEST_F(DestinationTest, RefusedCredentialsSayItOnceAndLeaveXAlone)
{
    AuthorizeIntoAppDir();
    MakeX();
    const auto misskey = Misskey(QStringLiteral("revoked-token"));
    FFanOut.SetDestinations({FX.get(), misskey.get()});
    Offer(Report(1));
    Offer(Report(2));
    ASSERT_TRUE(RunUntil([&] { return XPosted().size() == 2 && MisskeyLines().size() == 2; })) << Joined(Errors());
    misskey->Close(false);

    EXPECT_EQ(FServer->Tweets().size(), 2u);
    EXPECT_EQ(NoteRequests(), 2u); // one each: a refused token is not tried again
    const QStringList errors = Errors().filter(QStringLiteral("refused the access token"));
    ASSERT_EQ(errors.size(), 1) << Joined(Errors());
    EXPECT_FALSE(errors[0].contains(QStringLiteral("revoked-token")));
}

// The program ends while Misskey is slow: the note in flight, which the server took without its
// answer coming back, and the one queued behind it stay in the journal for Misskey alone, since X
// finished with every record. The next run finds the first among the account's notes, sent as it
// was (a reply to the first report), and posts the other once, threaded on it.
TEST_F(DestinationTest, WhatTheProgramsEndCutShortOnMisskeyGoesInTheNextRunOnce)
{
    AuthorizeIntoAppDir();
    const QString journalPath = AppFilePath(QStringLiteral("journal.jsonl"));
    FServer->InjectFault(nettest::NotePath, {emulator::TFault::Kind::Slow, 503, 1, 1, {}});
    {
        TRecordJournal journal;
        journal.Open(journalPath);
        MakeX(&journal);
        const auto misskey = Misskey(MisskeyToken, &journal);
        FFanOut.SetJournal(&journal);
        FFanOut.SetDestinations({FX.get(), misskey.get()});
        for (int serial = 1; serial <= 3; ++serial)
            Offer(Report(serial), journal.Taken(Report(serial), serial, serial, FFanOut.Networks()), serial);
        journal.Sync();
        // The second note is made and its answer held back: the program ends now, once X is done.
        ASSERT_TRUE(RunUntil([&] { return FServer->MisskeyNotes().size() == 2; })) << Joined(Errors());
        FFanOut.SetDestinations({});
        misskey->Close(true);
        ASSERT_TRUE(RunUntil([&] { return XPosted().size() == 3; })) << Joined(Errors());
        FX.reset();
        FFanOut.SetJournal(nullptr);
    }
    const QStringList ended = MisskeyLines();
    ASSERT_EQ(ended.size(), 3) << Joined(ended);
    EXPECT_TRUE(ended[1].contains(QStringLiteral("第2報 to the next run: the program ended while it was being posted")))
        << ended[1].toStdString();
    EXPECT_TRUE(ended[2].contains(QStringLiteral("第3報 to the next run: the program ended before its turn came")))
        << ended[2].toStdString();

    FServer->ClearFaults();
    FServer->ClearRequests();
    TRecordJournal journal;
    const QList<TJournalEntry> left = journal.Open(journalPath);
    ASSERT_EQ(left.size(), 2);
    const auto misskey = Misskey(MisskeyToken, &journal);
    FFanOut.SetJournal(&journal);
    FFanOut.SetDestinations({misskey.get()});
    for (const TJournalEntry& entry : left) {
        EXPECT_EQ(entry.Networks, QStringList{misskey->Name()}) << "X had finished with it";
        FFanOut.Resume(entry);
    }
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 5; })) << Joined(MisskeyLines());
    misskey->Close(false);
    FFanOut.SetJournal(nullptr);

    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("found among the account's notes"))) << lines[3].toStdString();
    const auto notes = FServer->MisskeyNotes();
    ASSERT_EQ(notes.size(), 3u) << Joined(lines);
    EXPECT_NE(notes[2].Text.value_or("").find("第3報"), std::string::npos);
    EXPECT_EQ(notes[1].ReplyId, notes[0].Id);
    EXPECT_EQ(notes[2].ReplyId, notes[1].Id) << "the found note carries the thread on";
    EXPECT_EQ(FServer->Tweets().size(), 3u) << "X had finished with all";
    EXPECT_EQ(journal.OpenEntries(), 0);
}

} // namespace

// Warnings to X and to Misskey at once, against the emulator standing in for both: each network
// gets every warning with its map and its own reply thread, and one network's trouble never
// holds up the other.
#include "HostFixture.h"
#include "platform/ProtectedTextFile.h"
#include "quake/engine/BlueskyDestination.h"
#include "quake/engine/MisskeyDestination.h"

#include <QImage>
#include <QRandomGenerator>

#include <algorithm>
#include <fstream>

using namespace tremlark;

namespace {

class DestinationTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        emulator::TMisskeySettings misskey;
        misskey.Token = "misskey-token";
        Server->EnableMisskey(misskey);
        Server->EnableBluesky(BlueskyAccount());
        Server->ClearFaults();
        std::filesystem::create_directories(FTemp.Path() / "UpImages");
        std::ofstream(FTemp.Path() / "UpImages" / "Img0001.png", std::ios::binary)
            << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(200, 'm');
    }

    std::unique_ptr<TMisskeyDestination> Misskey(const QString& token, TRecordJournal* journal = nullptr)
    {
        TMisskeySettings settings{true, QString::fromStdString(Server->BaseUrl()), QStringLiteral("public")};
        return std::make_unique<TMisskeyDestination>(settings, token, TThreadRules{true, false}, journal);
    }

    static emulator::TBlueskySettings BlueskyAccount()
    {
        emulator::TBlueskySettings account;
        account.Handle = "quake.example.com";
        account.AppPassword = "abcd-1234-efgh-5678";
        return account;
    }
    std::unique_ptr<TBlueskyDestination> Bluesky(TRecordJournal* journal = nullptr)
    {
        const TBlueskySettings settings{true, QString::fromStdString(Server->BaseUrl()),
                                        QString::fromStdString(BlueskyAccount().Handle)};
        return std::make_unique<TBlueskyDestination>(settings, QString::fromStdString(BlueskyAccount().AppPassword),
                                                     FTemp.Path() / "BlueskySession.json", TThreadRules{true, false},
                                                     journal);
    }
    QStringList BlueskyLines() const { return Log(InfoLogFileName).filter(QStringLiteral("Bluesky:")); }

    // A report of the sample earthquake with its map.
    static QString Report(int serial) { return quaketest::WithField(SampleEewRecord(), 2, QString::number(serial)); }
    QStringList MisskeyLines() const { return Log(InfoLogFileName).filter(QStringLiteral("Misskey:")); }
};

TEST_F(DestinationTest, AWarningWithItsMapAndDescriptionReachesBothNetworksAndFollowUpsThreadOnEach)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.Dispatcher().Settings().ReplyThread = true;
    host.Dispatcher().Settings().XAltText = true;
    host.CreateClient();
    const auto misskey = Misskey(QStringLiteral("misskey-token"));
    host.Dispatcher().SetOtherDestinations({misskey.get()});
    host.Dispatcher().Enqueue(Report(1));
    host.Dispatcher().Enqueue(Report(2));
    host.StartPoller();
    ASSERT_TRUE(
        RunUntil([&] { return Results().size() == 2 && !wrenpost::IsPosting && Server->MisskeyNotes().size() == 2; }));
    misskey->Close(false);

    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    ASSERT_EQ(tweets[0].MediaIds.size(), 1u);
    EXPECT_EQ(tweets[1].InReplyTo, tweets[0].Id);
    const auto media = Server->Media();
    const auto map = std::find_if(media.begin(), media.end(),
                                  [&](const emulator::TMediaRecord& m) { return m.Id == tweets[0].MediaIds[0]; });
    ASSERT_NE(map, media.end());
    EXPECT_EQ(map->AltText, "震央地図：福島県沖　M5.1　最大震度3");

    const auto notes = Server->MisskeyNotes();
    const auto files = Server->MisskeyFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].Size, 208u) << "the whole map file";
    EXPECT_EQ(files[0].Comment, "震央地図：福島県沖　M5.1　最大震度3");
    EXPECT_EQ(notes[0].FileIds, std::vector<std::string>{files[0].Id});
    EXPECT_NE(notes[0].Text.value_or("").find("福島県沖"), std::string::npos);
    EXPECT_EQ(notes[1].ReplyId, notes[0].Id);
    const QStringList lines = MisskeyLines();
    ASSERT_EQ(lines.size(), 2) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake ")));
    EXPECT_TRUE(lines[0].contains(QString::fromStdString(notes[0].Id)));
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

// Bluesky's thread names its first post as the root and the last one as the parent.
TEST_F(DestinationTest, AWarningWithItsMapReachesBlueskyTooAndFollowUpsThreadByRootAndParent)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    const auto misskey = Misskey(QStringLiteral("misskey-token"));
    const auto bluesky = Bluesky();
    host.Dispatcher().SetOtherDestinations({misskey.get(), bluesky.get()});
    for (int serial = 1; serial <= 3; ++serial)
        host.Dispatcher().Enqueue(Report(serial));
    host.StartPoller();
    ASSERT_TRUE(RunUntil([&] {
        return Results().size() == 3 && !wrenpost::IsPosting && Server->MisskeyNotes().size() == 3 &&
               BlueskyLines().size() == 3;
    }));
    misskey->Close(false);
    bluesky->Close(false);

    EXPECT_EQ(Server->Tweets().size(), 3u);
    const auto posts = Server->BlueskyPosts();
    ASSERT_EQ(posts.size(), 3u) << BlueskyLines().join(u'\n').toStdString();
    EXPECT_EQ(Server->BlueskyBlobs().size(), 3u);
    for (const auto& post : posts) {
        EXPECT_EQ(post.AltTexts, std::vector<std::string>{"震央地図：福島県沖　M5.1　最大震度3"});
        EXPECT_EQ(post.Langs, std::vector<std::string>{"ja"});
        EXPECT_NE(post.Text.find("福島県沖"), std::string::npos);
    }
    EXPECT_FALSE(posts[0].ReplyRoot);
    ASSERT_TRUE(posts[2].ReplyRoot && posts[2].ReplyParent);
    EXPECT_EQ(*posts[1].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(*posts[1].ReplyParent, posts[0].Ref);
    EXPECT_EQ(*posts[2].ReplyRoot, posts[0].Ref);
    EXPECT_EQ(*posts[2].ReplyParent, posts[1].Ref);
    EXPECT_EQ(Server->BlueskySessions(), 1);
    EXPECT_TRUE(BlueskyLines()[0].startsWith(QStringLiteral("Bluesky:Posted earthquake ")));
    EXPECT_TRUE(BlueskyLines()[0].contains(QString::fromStdString(posts[0].Ref.Uri)));
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

// The session outlives the program, kept protected: a restart whose access token has expired
// renews it instead of making another, and a map over the service's limit goes up shrunk.
TEST_F(DestinationTest, BlueskysSessionOutlivesARestartAndALargeMapIsShrunkToFit)
{
    {
        const auto bluesky = Bluesky();
        TDestinationPost post{QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報"), {}, {}, {}, {}};
        post.PoppedAt = std::chrono::steady_clock::now();
        bluesky->Offer(post);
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

    Server->ExpireBlueskyAccess();
    const auto bluesky = Bluesky();
    TDestinationPost post{
        QStringLiteral("earthquake A 第2報"), QStringLiteral("第2報"), map, QStringLiteral("震央地図"), {}, {}};
    post.PoppedAt = std::chrono::steady_clock::now();
    bluesky->Offer(post);
    ASSERT_TRUE(RunUntil([&] { return BlueskyLines().size() == 2; }));
    bluesky->Close(false);

    EXPECT_TRUE(BlueskyLines()[1].startsWith(QStringLiteral("Bluesky:Posted earthquake A 第2報")))
        << BlueskyLines()[1].toStdString();
    EXPECT_EQ(Server->BlueskySessions(), 1) << "the restart renewed the kept session";
    EXPECT_NE(platform::ReadProtectedText(sessionFile).value_or(""), kept) << "the renewed one is kept";
    const auto blobs = Server->BlueskyBlobs();
    ASSERT_EQ(blobs.size(), 1u);
    EXPECT_LE(blobs[0].Size, 1'000'000u);
    EXPECT_EQ(Server->BlueskyPosts().back().AltTexts, std::vector<std::string>{"震央地図"});
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

TEST_F(DestinationTest, ABusyThenStalledMisskeyNeverHoldsUpXAndCatchesUpInOrder)
{
    AuthorizeIntoAppDir(false);
    Server->InjectFault("/api/notes/create", {emulator::TFault::Kind::Status, 503, 0, 3, {}});
    Server->InjectFault("/api/notes/create", {emulator::TFault::Kind::Stall, 503, 3, 1, {}});
    TPostingHost host(&FShown);
    host.CreateClient();
    const auto misskey = Misskey(QStringLiteral("misskey-token"));
    host.Dispatcher().SetOtherDestinations({misskey.get()});
    host.StartPoller();
    for (int serial = 1; serial <= 3; ++serial)
        host.Dispatcher().Enqueue(Report(serial));
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 3 && !wrenpost::IsPosting; }));
    EXPECT_EQ(Server->Tweets().size(), 3u);
    EXPECT_TRUE(Server->MisskeyNotes().empty());

    // Once the server answers again, what is still worth posting goes in order; the first report,
    // which met the busy answers, was given up with its line.
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 3; }));
    misskey->Close(false);
    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Gave up earthquake ")));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("第1報 after 3 attempt(s): status 503"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[1].toStdString();
    const auto notes = Server->MisskeyNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NE(notes[0].Text.value_or("").find("第2報"), std::string::npos);
    EXPECT_NE(notes[1].Text.value_or("").find("第3報"), std::string::npos);
}

// A map whose file is gone costs the note nothing: it goes at once without it, with one line
// that says so, and no upload is tried for it.
TEST_F(DestinationTest, AMissingMapFileLeavesTheNoteWithoutItAtOnce)
{
    Server->ClearRequests();
    const auto misskey = Misskey(QStringLiteral("misskey-token"));
    const QString gone = QString::fromStdString((FTemp.Path() / "UpImages" / "Img9999.png").string());
    TDestinationPost post{
        QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報"), gone, QStringLiteral("震央地図"), {}, {}};
    post.PoppedAt = std::chrono::steady_clock::now();
    misskey->Offer(post);
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 1; }));
    misskey->Close(false);

    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake A 第1報 as note ")))
        << lines[0].toStdString();
    const auto notes = Server->MisskeyNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].FileIds.empty());
    std::size_t uploads = 0;
    std::size_t noteRequests = 0;
    for (const auto& request : Server->Requests()) {
        uploads += request.Path == "/api/drive/files/create";
        noteRequests += request.Path == "/api/notes/create";
    }
    EXPECT_EQ(uploads, 0u);
    EXPECT_EQ(noteRequests, 1u);
    const QStringList errors = Log(ErrorLogFileName);
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Misskey:The map of earthquake A 第1報 did not go up (its file "
                                                    "cannot be read: ")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("); the note went without it"))) << errors[0].toStdString();
}

// The server's limit, once it says how long it lasts, is kept: what would only be refused again
// is held back without a request, with its line, and X posts on.
TEST_F(DestinationTest, ALimitTheServerAnnouncedHoldsTheNextNotesWithoutAskingAgain)
{
    emulator::TMisskeySettings limited;
    limited.Token = "misskey-token";
    limited.NoteLimit = 1;
    Server->EnableMisskey(limited);
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    const auto misskey = Misskey(QStringLiteral("misskey-token"));
    host.Dispatcher().SetOtherDestinations({misskey.get()});
    for (int serial = 1; serial <= 3; ++serial)
        host.Dispatcher().Enqueue(Report(serial));
    host.StartPoller();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 3 && !wrenpost::IsPosting && MisskeyLines().size() == 3; }));
    misskey->Close(false);

    EXPECT_EQ(Server->Tweets().size(), 3u);
    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Misskey:Posted earthquake "))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("第2報 after 1 attempt(s): status 429 RATE_LIMIT_EXCEEDED")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Misskey:Held back earthquake 20140413181612 第3報: the server "
                                                   "asked for no notes")))
        << lines[2].toStdString();
    std::size_t noteRequests = 0;
    for (const auto& request : Server->Requests())
        noteRequests += request.Path == "/api/notes/create";
    EXPECT_EQ(noteRequests, 2u);
}

TEST_F(DestinationTest, RefusedCredentialsSayItOnceAndLeaveXAlone)
{
    AuthorizeIntoAppDir(false);
    TPostingHost host(&FShown);
    host.CreateClient();
    const auto misskey = Misskey(QStringLiteral("revoked-token"));
    host.Dispatcher().SetOtherDestinations({misskey.get()});
    host.Dispatcher().Enqueue(Report(1));
    host.Dispatcher().Enqueue(Report(2));
    host.StartPoller();
    ASSERT_TRUE(RunUntil([&] { return Results().size() == 2 && !wrenpost::IsPosting && MisskeyLines().size() == 2; }));
    misskey->Close(false);

    EXPECT_EQ(Server->Tweets().size(), 2u);
    std::size_t noteRequests = 0;
    for (const auto& request : Server->Requests())
        noteRequests += request.Path == "/api/notes/create";
    EXPECT_EQ(noteRequests, 2u); // one each: a refused token is not tried again
    const QStringList errors = Log(ErrorLogFileName).filter(QStringLiteral("refused the access token"));
    ASSERT_EQ(errors.size(), 1) << Log(ErrorLogFileName).join(u'\n').toStdString();
    EXPECT_FALSE(errors[0].contains(QStringLiteral("revoked-token")));
}

// The program ends while Misskey is slow: the note in flight, which the server took without its
// answer coming back, and the one queued behind it stay in the journal. The next run finds the
// first among the account's notes, sent as it was (a reply to the first report), and posts the
// other once, threaded on it.
TEST_F(DestinationTest, WhatTheProgramsEndCutShortOnMisskeyGoesInTheNextRunOnce)
{
    AuthorizeIntoAppDir(false);
    const QString journalPath = AppFilePath(QStringLiteral("journal.jsonl"));
    Server->InjectFault("/api/notes/create", {emulator::TFault::Kind::Slow, 503, 1, 1, {}});
    {
        TRecordJournal journal;
        journal.Open(journalPath);
        TPostingHost host(&FShown);
        host.CreateClient();
        host.Dispatcher().SetJournal(&journal);
        const auto misskey = Misskey(QStringLiteral("misskey-token"), &journal);
        host.Dispatcher().SetOtherDestinations({misskey.get()});
        for (int serial = 1; serial <= 3; ++serial)
            host.Dispatcher().Enqueue(Report(serial), journal.Taken(Report(serial), serial, serial, {misskey->Name()}));
        journal.Sync();
        host.StartPoller();
        // The second note is made and its answer held back: the program ends now.
        ASSERT_TRUE(RunUntil([&] { return Server->MisskeyNotes().size() == 2; }));
        host.Dispatcher().SetOtherDestinations({});
        misskey->Close(true);
        ASSERT_TRUE(RunUntil([&] { return Results().size() == 3 && !wrenpost::IsPosting; }));
        host.Close(true);
    }
    const QStringList ended = MisskeyLines();
    ASSERT_EQ(ended.size(), 3) << ended.join(u'\n').toStdString();
    EXPECT_TRUE(ended[1].contains(QStringLiteral("第2報 to the next run: the program ended while it was being posted")))
        << ended[1].toStdString();
    EXPECT_TRUE(ended[2].contains(QStringLiteral("第3報 to the next run: the program ended before its turn came")))
        << ended[2].toStdString();

    Server->ClearFaults();
    Server->ClearRequests();
    TRecordJournal journal;
    const QList<TJournalEntry> left = journal.Open(journalPath);
    ASSERT_EQ(left.size(), 2);
    TPostingHost host(&FShown);
    host.Dispatcher().SetJournal(&journal);
    const auto misskey = Misskey(QStringLiteral("misskey-token"), &journal);
    host.Dispatcher().SetOtherDestinations({misskey.get()});
    for (const TJournalEntry& entry : left) {
        EXPECT_TRUE(entry.XDone);
        host.Dispatcher().ResumeForOthers(entry);
    }
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 5; }));
    misskey->Close(false);

    const QStringList lines = MisskeyLines();
    EXPECT_TRUE(lines[3].contains(QStringLiteral("found among the account's notes"))) << lines[3].toStdString();
    const auto notes = Server->MisskeyNotes();
    ASSERT_EQ(notes.size(), 3u) << lines.join(u'\n').toStdString();
    EXPECT_NE(notes[2].Text.value_or("").find("第3報"), std::string::npos);
    EXPECT_EQ(notes[1].ReplyId, notes[0].Id);
    EXPECT_EQ(notes[2].ReplyId, notes[1].Id) << "the found note carries the thread on";
    EXPECT_EQ(Server->Tweets().size(), 3u) << "X had finished with all";
    EXPECT_EQ(journal.OpenEntries(), 0);
}

} // namespace

// Warnings to X and to Misskey at once, against the emulator standing in for both: each network
// gets every warning with its map and its own reply thread, and one network's trouble never
// holds up the other.
#include "HostFixture.h"
#include "quake/engine/MisskeyDestination.h"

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

// The program ends while Misskey is slow: the note in flight and the one queued behind it stay in
// the journal, and the next run posts each once, in order and threaded, after looking whether the
// one in flight went after all.
TEST_F(DestinationTest, WhatTheProgramsEndCutShortOnMisskeyGoesInTheNextRunOnce)
{
    AuthorizeIntoAppDir(false);
    const QString journalPath = AppFilePath(QStringLiteral("journal.jsonl"));
    Server->InjectFault("/api/notes/create", {emulator::TFault::Kind::Stall, 503, 0, 1, {}});
    {
        TRecordJournal journal;
        journal.Open(journalPath);
        TPostingHost host(&FShown);
        host.CreateClient();
        host.Dispatcher().SetJournal(&journal);
        const auto misskey = Misskey(QStringLiteral("misskey-token"), &journal);
        host.Dispatcher().SetOtherDestinations({misskey.get()});
        for (int serial = 1; serial <= 2; ++serial)
            host.Dispatcher().Enqueue(Report(serial), journal.Taken(Report(serial), serial, serial, {misskey->Name()}));
        journal.Sync();
        host.StartPoller();
        ASSERT_TRUE(RunUntil([&] {
            const auto requests = Server->Requests();
            return Results().size() == 2 && !wrenpost::IsPosting &&
                   std::any_of(requests.begin(), requests.end(),
                               [](const auto& r) { return r.Path == "/api/notes/create"; });
        }));
        host.Dispatcher().SetOtherDestinations({});
        misskey->Close(true);
        host.Close(true);
    }
    const QStringList ended = MisskeyLines();
    ASSERT_EQ(ended.size(), 2) << ended.join(u'\n').toStdString();
    EXPECT_TRUE(ended[0].contains(QStringLiteral("第1報 to the next run: the program ended while it was being posted")))
        << ended[0].toStdString();
    EXPECT_TRUE(ended[1].contains(QStringLiteral("第2報 to the next run: the program ended before its turn came")))
        << ended[1].toStdString();
    EXPECT_TRUE(Server->MisskeyNotes().empty());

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
    ASSERT_TRUE(RunUntil([&] { return MisskeyLines().size() == 4; }));
    misskey->Close(false);

    const auto notes = Server->MisskeyNotes();
    ASSERT_EQ(notes.size(), 2u) << MisskeyLines().join(u'\n').toStdString();
    EXPECT_NE(notes[0].Text.value_or("").find("第1報"), std::string::npos);
    EXPECT_EQ(notes[1].ReplyId, notes[0].Id);
    EXPECT_EQ(Server->Tweets().size(), 2u) << "X had finished with both";
    std::size_t looks = 0;
    for (const auto& request : Server->Requests())
        looks += request.Path == "/api/users/notes";
    EXPECT_EQ(looks, 1u) << "only the note that may have gone is looked for";
    EXPECT_EQ(journal.OpenEntries(), 0);
}

} // namespace

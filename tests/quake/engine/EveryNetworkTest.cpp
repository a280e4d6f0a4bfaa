// X, Misskey and Bluesky as the engine runs them, each on its own queue, against the emulator
// standing in for all three over loopback: a record taken off the shared list is composed once
// and goes to every network alike, and what one network meets (a stall, busy answers, a missing
// map, its own deadline) stays with that network.
#include "EngineFixture.h"
#include "bluesky/PostText.h"
#include "misskey/NoteText.h"
#include "quake/engine/PostComposer.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/engine/TweetLimit.h"
#include "quake/engine/WarningRecord.h"
#include "quake/engine/XAccount.h"
#include "quake/engine/XDestination.h"
#include "quake/link/PeerMessages.h"

#include <QDateTime>
#include <QRegularExpression>

#include <atomic>
#include <ostream>
#include <unistd.h>

using namespace tremlark;
namespace msg = tremlark::peer_message;

namespace {

// The engine with a shared list of the test's own, its files in AppDir, and all three networks on.
class EveryNetworkTest : public nettest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        AuthorizeIntoAppDir();
    }

    std::vector<std::string> Texts(const std::string& network) const
    {
        return EngineFixture::Texts(QString::fromStdString(network));
    }
    static QStringList PostedLines(const std::string& network)
    {
        return EngineFixture::PostedLines(QString::fromStdString(network));
    }
    // Every network's line of a post made.
    static bool PostedEverywhere(qsizetype count)
    {
        return XPosted().size() == count && PostedLines("Misskey").size() == count &&
               PostedLines("Bluesky").size() == count;
    }
    // Whether every post path has this many requests.
    bool RequestedEverywhere(std::size_t count) const
    {
        return Requests(nettest::TweetPath).size() >= count && Requests(nettest::NotePath).size() >= count &&
               Requests(nettest::BlueskyPostPath).size() >= count;
    }
};

// One record's text as every network must carry it: short enough for all of them, or over the
// limits of X (280 weights: 140 of these characters) and Bluesky (300 graphemes) and within
// Misskey's.
struct TTextCase
{
    const char* Name;
    QString Filler; // lines after the area's line
    bool CutOnXAndBluesky;
};

void PrintTo(const TTextCase& text, std::ostream* out)
{
    *out << text.Name;
}

class SameTextTest : public EveryNetworkTest, public ::testing::WithParamInterface<TTextCase>
{
};

// The area-code message comes while every network's first two attempts meet busy answers (the
// third goes seconds later), so that each posts after it: what goes is still the text composed at
// the record's taking, for the area then.
TEST_P(SameTextTest, EveryNetworkCarriesTheTextComposedAtItsTakingEvenAfterAnAreaCodeMessage)
{
    StartEngine();
    FEngine->PostSettings().EewTemplate = LoadTemplate(
        QStringLiteral("[[緊急地震速報]],報番号,<改行>,[震源：],震央地名,<改行>,[現在地：],現在地の警報,") +
        GetParam().Filler);
    ASSERT_EQ(FEngine->CurrentAreaCode(), DefaultAreaCode);
    const TPostSettings atTaking = FEngine->PostSettings();
    for (const std::string& path : {nettest::TweetPath, nettest::NotePath, nettest::BlueskyPostPath})
        FServer->InjectFault(path, {emulator::TFault::Kind::Status, 503, 0, 2, {}});

    const QString record = Report(1);
    Take(record);
    ASSERT_TRUE(RunUntil([&] { return RequestedEverywhere(1); })) << Joined(Errors());
    // The sample's warned areas are 123, 456 and 789: the receiver's place is now among them.
    const qint64 messageAtMs = QDateTime::currentMSecsSinceEpoch();
    FEngine->HandlePeerMessage({msg::AreaCode, 456, 0});
    ASSERT_EQ(FEngine->CurrentAreaCode(), 456);
    ASSERT_TRUE(RunUntil([&] { return PostedEverywhere(1); })) << Joined(Errors());

    for (const std::string& path : {nettest::TweetPath, nettest::NotePath, nettest::BlueskyPostPath}) {
        const auto requests = Requests(path);
        ASSERT_EQ(requests.size(), 3u) << path;
        EXPECT_GE(requests[2].ReceivedMs, messageAtMs) << path << " posted after the message";
    }
    const QString composed = ComposePost(ReadWarningRecord(record, atTaking.ComposeContext()), atTaking).Post.Text;
    ASSERT_TRUE(composed.contains(QStringLiteral("現在地：-"))) << composed.toStdString();
    const std::string whole = composed.toStdString();
    ASSERT_EQ(Texts("X").size(), 1u);
    ASSERT_EQ(Texts("Misskey").size(), 1u);
    ASSERT_EQ(Texts("Bluesky").size(), 1u);
    EXPECT_EQ(Texts("X")[0], FitToTweetLimit(composed).Text.toStdString());
    EXPECT_EQ(Texts("Misskey")[0], misskey::FitNoteText(whole, 3000));
    EXPECT_EQ(Texts("Misskey")[0], whole) << "within Misskey's limit";
    EXPECT_EQ(Texts("Bluesky")[0], bluesky::FitPostText(whole));
    EXPECT_EQ(Texts("X")[0] != whole, GetParam().CutOnXAndBluesky);
    EXPECT_EQ(Texts("Bluesky")[0] != whole, GetParam().CutOnXAndBluesky);
    for (const std::string network : {"X", "Misskey", "Bluesky"})
        EXPECT_NE(Texts(network)[0].find("現在地：-"), std::string::npos) << network;

    // The message did change what is composed: the next record speaks of the warning here.
    Take(Report(2));
    ASSERT_TRUE(RunUntil([&] { return PostedEverywhere(2); })) << Joined(Errors());
    for (const std::string network : {"X", "Misskey", "Bluesky"}) {
        ASSERT_EQ(Texts(network).size(), 2u) << network;
        EXPECT_NE(Texts(network)[1].find("現在地：警報"), std::string::npos) << network << ": " << Texts(network)[1];
    }
}

INSTANTIATE_TEST_SUITE_P(EveryNetwork, SameTextTest,
                         ::testing::Values(TTextCase{"WithinEveryLimit", QString(), false},
                                           TTextCase{"OverXsAndBlueskysLimits",
                                                     QStringLiteral("<改行>,[") + QString(100, u'揺') +
                                                         QStringLiteral("],<改行>,[") + QString(250, u'震') +
                                                         QStringLiteral("],"),
                                                     true}),
                         [](const ::testing::TestParamInfo<TTextCase>& info) { return std::string(info.param.Name); });

// One network stalled: the others post every record while its first request hangs and the
// second waits behind it, and the program's end leaves both of its records to the next run.
struct TStallCase
{
    const char* Network;
    std::string PostPath;
    QString Place; // where its lines go
};

void PrintTo(const TStallCase& stalled, std::ostream* out)
{
    *out << stalled.Network;
}

class StalledNetworkTest : public EveryNetworkTest, public ::testing::WithParamInterface<TStallCase>
{
};

TEST_P(StalledNetworkTest, AStalledNetworkHoldsUpNoOther)
{
    const TStallCase& stalled = GetParam();
    FServer->InjectFault(stalled.PostPath, {emulator::TFault::Kind::Stall, 503, 0, 1, {}});
    StartEngine();
    Take(Report(1));
    Take(Report(2));
    std::vector<std::string> others;
    for (const std::string network : {"X", "Misskey", "Bluesky"})
        if (network != stalled.Network)
            others.push_back(network);
    ASSERT_TRUE(RunUntil([&] {
        return !Requests(stalled.PostPath).empty() && PostedLines(others[0]).size() == 2 &&
               PostedLines(others[1]).size() == 2;
    })) << Joined(Errors());
    for (const std::string& network : others) {
        const auto texts = Texts(network);
        ASSERT_EQ(texts.size(), 2u) << network;
        EXPECT_NE(texts[0].find("第1報"), std::string::npos) << network;
        EXPECT_NE(texts[1].find("第2報"), std::string::npos) << network;
    }
    EXPECT_TRUE(Texts(stalled.Network).empty());
    EXPECT_EQ(Requests(stalled.PostPath).size(), 1u) << "the second record waits its turn";

    FEngine->Stop(true);
    const QStringList lines = InfoLines(stalled.Place).filter(QStringLiteral(" to the next run: "));
    ASSERT_EQ(lines.size(), 2) << Joined(InfoLines(stalled.Place));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("第1報 to the next run: the program ended while it was being posted")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("第2報 to the next run: the program ended before its turn came")))
        << lines[1].toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EveryNetwork, StalledNetworkTest,
    ::testing::Values(TStallCase{"X", nettest::TweetPath, QStringLiteral("TOptionsForm.PostTweet")},
                      TStallCase{"Misskey", nettest::NotePath, QStringLiteral("Misskey")},
                      TStallCase{"Bluesky", nettest::BlueskyPostPath, QStringLiteral("Bluesky")}),
    [](const ::testing::TestParamInfo<TStallCase>& info) { return std::string(info.param.Network); });

// X switched off in the settings: the records are taken for the other networks alone, posted
// there, and the journal closes each once both are done with it.
TEST_F(EveryNetworkTest, WithXOffTheOthersPostAndTheJournalClosesEveryEntry)
{
    StartEngine();
    FEngine->PostSettings().XEnabled = false;
    FEngine->ApplyDestinations();
    Take(Report(1));
    Take(Report(2));
    ASSERT_TRUE(RunUntil([&] { return PostedLines("Misskey").size() == 2 && PostedLines("Bluesky").size() == 2; }))
        << Joined(Errors());
    // With nothing left open, the journal goes back to the list's mark alone.
    const QString path = AppFilePath(QStringLiteral("TremlarkJournal.jsonl"));
    const auto steps = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    ASSERT_TRUE(RunUntil([&] {
        return steps().filter(QStringLiteral("\"taken\"")).isEmpty() &&
               steps().filter(QStringLiteral("\"read\":2")).size() == 1;
    })) << Joined(steps());
    FEngine->Stop(false);

    EXPECT_TRUE(FServer->Tweets().empty());
    EXPECT_TRUE(Requests(nettest::TweetPath).empty());
    EXPECT_TRUE(InfoLines(QStringLiteral("TOptionsForm.PostTweet")).isEmpty())
        << Joined(InfoLines(QStringLiteral("TOptionsForm.PostTweet")));
    // Had X been waited for, both records would still be open for it.
    TRecordJournal journal;
    EXPECT_TRUE(journal.Open(path).isEmpty()) << Joined(steps());
    EXPECT_EQ(journal.OpenEntries(), 0);
    EXPECT_EQ(journal.ListRead().Position, 2);
}

// X's three busy answers in a burst: the client gives the record up after its third attempt, with
// one line that names the report; the other networks post it meanwhile.
TEST_F(EveryNetworkTest, ThreeBusyAnswersFromXGiveUpWithALineNamingTheReport)
{
    FServer->InjectFault(nettest::TweetPath, {emulator::TFault::Kind::Status, 503, 0, 3, {}});
    StartEngine();
    Take(Report(4));
    const QString gaveUp = QStringLiteral(
        "TWrenpost2.PostTweet:gave up earthquake 20140413181612 第4報 after 3 attempts, last status 503");
    ASSERT_TRUE(RunUntil([&] {
        return Errors().filter(QStringLiteral("gave up")).size() == 1 && PostedLines("Misskey").size() == 1 &&
               PostedLines("Bluesky").size() == 1;
    })) << Joined(Errors());
    EXPECT_EQ(Errors().filter(QStringLiteral("gave up")), QStringList{gaveUp});
    EXPECT_EQ(Requests(nettest::TweetPath).size(), 3u);
    EXPECT_TRUE(FServer->Tweets().empty());
    FEngine->Stop(false);
    // Its one line: the destination writes none of its own beside the client's.
    EXPECT_TRUE(InfoLines(QStringLiteral("TOptionsForm.PostTweet")).filter(QStringLiteral("Gave up")).isEmpty())
        << Joined(InfoLines(QStringLiteral("TOptionsForm.PostTweet")));
    EXPECT_TRUE(XPosted().isEmpty());
}

// A record whose map file is not there: every network posts it at once without the map, says so in
// one line of its own, and no upload is tried anywhere.
TEST_F(EveryNetworkTest, AMissingMapPostsAtOnceOnEveryNetworkWithoutIt)
{
    StartEngine();
    Take(Report(1, QStringLiteral("9999")));
    ASSERT_TRUE(RunUntil([&] { return PostedEverywhere(1); })) << Joined(Errors());
    FEngine->Stop(false);

    const QString map = AppFilePath(QStringLiteral("UpImages/Img9999.png"));
    const QString line =
        QStringLiteral("The map of earthquake 20140413181612 第1報 did not go up (there is no file %1); the %2 went "
                       "without it");
    QStringList errors = Errors();
    errors.sort(); // the networks write at once, each from its own thread
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Bluesky:") + line.arg(map, QStringLiteral("post")),
                                   QStringLiteral("Misskey:") + line.arg(map, QStringLiteral("note")),
                                   QStringLiteral("TOptionsForm.PostTweet:") + line.arg(map, QStringLiteral("tweet"))}))
        << Joined(errors);
    EXPECT_EQ(Uploads(), 0u);
    for (const std::string& path : {nettest::TweetPath, nettest::NotePath, nettest::BlueskyPostPath})
        EXPECT_EQ(Requests(path).size(), 1u) << path << ": at once, in one attempt";
    EXPECT_TRUE(FServer->Tweets().at(0).MediaIds.empty());
    EXPECT_TRUE(FServer->MisskeyNotes().at(0).FileIds.empty());
    EXPECT_TRUE(FServer->BlueskyPosts().at(0).BlobCids.empty());
}

// X switched off leaves the account's client to the test page, whose post then goes as ever:
// nothing of the destination that is gone reaches it.
TEST_F(EveryNetworkTest, TheTestPostGoesOnceXWasSwitchedOff)
{
    StartEngine();
    Take(Report(1));
    ASSERT_TRUE(RunUntil([&] { return PostedEverywhere(1); })) << Joined(Errors());
    FEngine->PostSettings().XEnabled = false;
    FEngine->ApplyDestinations();
    QStringList memo;
    QObject::connect(FEngine.get(), &TTremlarkEngine::MemoLine, [&memo](const QString& line) { memo << line; });
    FEngine->XAccount().PostTestTweet(QStringLiteral("テスト投稿"), QString(), false);
    ASSERT_TRUE(RunUntil([&] { return !memo.isEmpty() && !FEngine->XAccount().Busy(); })) << Joined(Errors());

    const auto tweets = FServer->Tweets();
    ASSERT_EQ(tweets.size(), 2u) << Joined(memo);
    EXPECT_EQ(tweets[1].Text, "テスト投稿");
    EXPECT_TRUE(memo[0].contains(QString::fromStdString(tweets[1].Id))) << memo[0].toStdString();
}

// A record queued behind one whose post hangs: X gives it half a minute from its taking, the
// others a minute. The second record was taken 25 s before it is queued; the stall ends when the
// first attempt's limit cuts it, seconds after X's deadline for the second one passed.
struct TDeadlineCase
{
    const char* Network;
    std::string PostPath;
    QString SecondLine; // how the second record's line begins
};

void PrintTo(const TDeadlineCase& network, std::ostream* out)
{
    *out << network.Network;
}

class DeadlineTest : public nettest::NetworkFixture, public ::testing::WithParamInterface<TDeadlineCase>
{
protected:
    void TearDown() override
    {
        FDestination.reset();
        FAccount.Close();
        NetworkFixture::TearDown();
    }
    TXAccount FAccount;
    std::unique_ptr<TQueuedDestination> FDestination;
};

TEST_P(DeadlineTest, ARecordQueuedBehindAStalledOneHasItsDeadlineFromItsTaking)
{
    const TDeadlineCase& network = GetParam();
    if (network.PostPath == nettest::TweetPath) {
        AuthorizeIntoAppDir();
        FAccount.CreateClient();
        ASSERT_TRUE(FAccount.HasClient());
        FDestination = std::make_unique<TXDestination>(FAccount, TXRules{}, TThreadRules{}, nullptr);
    } else {
        FDestination = Misskey();
    }
    FServer->InjectFault(network.PostPath, {emulator::TFault::Kind::Stall, 503, 0, 1, {}});
    FDestination->Offer(Post(QStringLiteral("earthquake A 第1報"), QStringLiteral("第1報 stalled first")));
    ASSERT_TRUE(RunUntil([&] { return Requests(network.PostPath).size() == 1; }));
    const auto takenAt = std::chrono::steady_clock::now() - std::chrono::seconds(25);
    FDestination->Offer(
        Post(QStringLiteral("earthquake A 第2報"), QStringLiteral("第2報 queued behind"), {}, {}, takenAt));

    const QString place = network.SecondLine.section(u':', 0, 0);
    const auto second = [&] { return InfoLines(place).filter(QStringLiteral("第2報")); };
    ASSERT_TRUE(RunUntil([&] { return !second().isEmpty(); })) << Joined(InfoLines(place));
    FDestination->Close(false);

    ASSERT_EQ(second().size(), 1) << Joined(second());
    EXPECT_TRUE(second()[0].startsWith(network.SecondLine)) << second()[0].toStdString();
    // The first record went once its stalled attempt was cut and it was sent again; the second
    // went only where a minute is given, older than X's half minute by then.
    std::vector<std::string> posted;
    if (network.PostPath == nettest::TweetPath)
        for (const auto& tweet : FServer->Tweets())
            posted.push_back(tweet.Text);
    else
        for (const auto& note : FServer->MisskeyNotes())
            posted.push_back(note.Text.value_or(""));
    const bool secondPosted = network.SecondLine.contains(QStringLiteral(":Posted "));
    std::vector<std::string> expected{"第1報 stalled first"};
    if (secondPosted)
        expected.push_back("第2報 queued behind");
    EXPECT_EQ(posted, expected);
    if (secondPosted) {
        const QRegularExpressionMatch age =
            QRegularExpression(QStringLiteral(", (\\d+) ms after its record came")).match(second()[0]);
        ASSERT_TRUE(age.hasMatch()) << second()[0].toStdString();
        EXPECT_GT(age.captured(1).toLongLong(), 30000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryNetwork, DeadlineTest,
    ::testing::Values(
        TDeadlineCase{"X", nettest::TweetPath,
                      QStringLiteral("TOptionsForm.PostTweet:Gave up earthquake A 第2報: older than 30 s when its turn "
                                     "came")},
        TDeadlineCase{"Misskey", nettest::NotePath, QStringLiteral("Misskey:Posted earthquake A 第2報 as note ")}),
    [](const ::testing::TestParamInfo<TDeadlineCase>& info) { return std::string(info.param.Network); });

} // namespace

// Without token files X is left out with one line and the others post; once the files are there,
// a reload brings X in for the next record.
TEST_F(EveryNetworkTest, TokenFilesThatComeLaterBringXInAtTheReload)
{
    std::filesystem::remove(FTemp.Path() / "v1_Tokens.json");
    std::filesystem::remove(FTemp.Path() / "v2_Tokens.json");
    StartEngine();
    EXPECT_EQ(Errors().filter(QStringLiteral("X is on, but there is no client")).size(), 1) << Joined(Errors());
    Take(Report(1));
    ASSERT_TRUE(RunUntil([&] { return PostedLines("Misskey").size() == 1 && PostedLines("Bluesky").size() == 1; }))
        << Joined(Errors());
    EXPECT_TRUE(Requests(nettest::TweetPath).empty());

    AuthorizeIntoAppDir();
    FEngine->Reload(); // the settings file, which knows nothing of the other networks here
    Take(Report(2));
    ASSERT_TRUE(RunUntil([&] { return XPosted().size() == 1; })) << Joined(Errors());
    FEngine->Stop(false);
    ASSERT_EQ(Texts(XNetwork.toStdString()).size(), 1u);
    EXPECT_NE(Texts(XNetwork.toStdString())[0].find("第2報"), std::string::npos);
}

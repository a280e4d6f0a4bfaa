// Where a taken record becomes one post for every network: read, checked against the sending
// conditions, composed and its map read once, then offered to each network. What posting does of
// it runs on X against the emulator.
#include "HostFixture.h"
#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/Clock.h"
#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/MisskeyDestination.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/engine/TweetLimit.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <fstream>

using namespace tremlark;
using quaketest::Local;
using quaketest::QuakeTest;
using quaketest::WithField;

namespace {

// A network as the engine's interface sees it, keeping what it is offered.
class TOfferedPosts : public IDestination
{
public:
    explicit TOfferedPosts(QString name = QStringLiteral("Other")) : FName(std::move(name)) {}
    QString Name() const override { return FName; }
    // Takes the post over and keeps it in arrival order. Nothing is queued, so a test can look at
    // Posts as soon as the fan-out's Offer or Resume returns, without running an event loop.
    void Offer(TDestinationPost post) override { Posts.push_back(std::move(post)); }
    void Close(bool) override {}

    std::vector<TDestinationPost> Posts;

private:
    QString FName;
};

// Writes the smallest file the fan-out accepts as a map: the 8-byte PNG signature and 200 filler
// bytes, 208 in all, which the first test checks as the picture's size. The bytes after the
// signature are no real image data. The stream is a temporary, so the file is flushed and closed
// before the function returns.
void WriteMap(const QString& path)
{
    // An ofstream creates the file but not its folder, so the folder has to be there first.
    QDir().mkpath(QFileInfo(path).path());
    std::ofstream(path.toStdString(), std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(200, 'm');
}

class PostFanOutTest : public QuakeTest
{
protected:
    void SetUp() override
    {
        QuakeTest::SetUp();
        FSettings.GoogleMapsURL = QStringLiteral("https://maps.example/?q=LatLon");
        FFanOut.SetDestinations({&FOffered});
        FFanOut.SetMemo([this](const QString& line) { FMemo << line; });
    }
    QString Image() const { return Folder() + QStringLiteral("/UpImages/Img0001.png"); }
    // The text the standard template gives for the unchanged sample warning. The time in its first
    // line is the fixture's fixed clock, 09:05:03, and the report is number 7 and final. Tests
    // that change a field of the record adapt this text instead of spelling out another one.
    QString ExpectedEewText() const
    {
        return QStringLiteral("[緊急地震速報]09:05:03現在\r\n第7報(終)　3地域に警報\r\n発生：22:49:02\r\n"
                              "震源：福島県沖　37.30N 141.20E　60km\r\n規模：M5.1　最大3\r\n予想：1.8　到達　-");
    }
    // The same for the sample detection. It counts seven prefectures but lists four, strongest
    // first, and the ellipsis stands for the other three.
    QString ExpectedKmmText() const
    {
        return QStringLiteral("[強震モニタ監視]09:05:03現在\r\n第1報　検出：21:05:48\r\n推定震度：2.5\r\n"
                              "7都道府県で検出\r\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…");
    }
    // The journal id 0 serves the tests that use no journal. Tests with one pass the id that Taken
    // returned, so that the fan-out can close that very entry.
    void Offer(const QString& record, qint64 journalId = 0)
    {
        FFanOut.Offer(record, journalId, 1, std::chrono::steady_clock::now());
    }
    // Whether the record became a post for the networks.
    bool Offered(const QString& record)
    {
        // Only growth of FOffered counts. A record that was filtered, log-only or rejected leaves
        // the count as it was and gives false, and so does one whose text came out empty; the
        // tests tell these apart by the memo and the logs.
        const std::size_t before = FOffered.Posts.size();
        Offer(record);
        return FOffered.Posts.size() > before;
    }
    QStringList InfoLogLines() const
    {
        // Lines end with CRLF, so the split leaves an empty piece after the last one. Skipping
        // empty parts keeps that piece from counting as a line.
        return QString::fromUtf8(ReadAppFile(QString::fromLatin1(InfoLogFileName)))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    TPostSettings FSettings;
    TSendConditions FConditions;
    // Works on the two objects above, not on copies: tests change FSettings or reload FConditions
    // after construction and expect the next record to follow. Both have to stay declared before
    // it, since members are built in declaration order.
    TPostFanOut FFanOut{FSettings, FConditions};
    TOfferedPosts FOffered;
    QStringList FMemo;
};

TEST_F(PostFanOutTest, EveryNetworkIsOfferedTheSameRecordsInArrivalOrderWithTheMapReadOnce)
{
    WriteMap(Image());
    TOfferedPosts second(QStringLiteral("Second"));
    FFanOut.SetDestinations({&FOffered, &second});
    EXPECT_EQ(FFanOut.Networks(), (QStringList{QStringLiteral("Other"), QStringLiteral("Second")}));
    // Two seconds back, so that it cannot equal the moment of the call. The equality check on
    // TakenAt below then shows that the post carries the time it was given, not one read while
    // offering.
    const auto takenAt = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("1")), 11, 1001, takenAt);
    // An empty record between two good ones makes no post and does not stop those after it. The
    // ids seen by the networks are therefore 11, 13 and 14, with 12 left out.
    FFanOut.Offer(QString(), 12, 1002, takenAt);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("2")), 13, 1003, takenAt);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("3")), 14, 1004, takenAt);

    // These two stop the test on a wrong count, because the loop below indexes both lists without
    // another check.
    ASSERT_EQ(FOffered.Posts.size(), 3u);
    ASSERT_EQ(second.Posts.size(), 3u);
    const qint64 ids[] = {11, 13, 14};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TDestinationPost& post = FOffered.Posts[i];
        EXPECT_TRUE(post.Text.contains(QStringLiteral("第%1報(終)").arg(i + 1)));
        EXPECT_EQ(post.Report, QStringLiteral("earthquake 20140413181612 第%1報").arg(i + 1));
        EXPECT_EQ(post.ImagePath, Image());
        ASSERT_NE(post.Picture, nullptr);
        EXPECT_EQ(post.Picture->Bytes.size(), 208);
        EXPECT_TRUE(post.PictureTrouble.isEmpty());
        EXPECT_EQ(post.JournalId, ids[i]);
        EXPECT_EQ(post.TakenAt, takenAt);
        EXPECT_FALSE(post.SentBefore.has_value());
        // The very same post, its map read once for both.
        EXPECT_EQ(second.Posts[i].Text, post.Text);
        // Picture is a pointer, so equality here means the same loaded object. Two separate reads
        // of the file would give equal bytes at different addresses and fail.
        EXPECT_EQ(second.Posts[i].Picture, post.Picture);
    }
    // The first record is the sample with its report number, field 2, set to 1. The rest of the
    // text has to match the sample's, so only that number is exchanged.
    EXPECT_EQ(FOffered.Posts[0].Text, ExpectedEewText().replace(QStringLiteral("第7報"), QStringLiteral("第1報")));
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

// Every network gets the warning's facts and its map's description; a detection has no facts.
TEST_F(PostFanOutTest, AWarningCarriesItsFactsAndMapDescriptionAndADetectionItsOwn)
{
    FSettings.KMMEnabled = true;
    Offer(WithField(SampleEewRecord(), 2, QStringLiteral("3")));
    Offer(SampleKmmRecord());
    // A record of a type without action makes no post. The count of 2 below covers the warning and
    // the detection alone.
    Offer(QStringLiteral("7,ignored"));
    ASSERT_EQ(FOffered.Posts.size(), 2u);
    EXPECT_TRUE(FOffered.Posts[0].Text.contains(QStringLiteral("福島県沖")));
    EXPECT_EQ(FOffered.Posts[0].AltText, QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));
    ASSERT_TRUE(FOffered.Posts[0].Facts.has_value());
    EXPECT_EQ(FOffered.Posts[0].Facts->QuakeId, QStringLiteral("20140413181612"));
    EXPECT_EQ(FOffered.Posts[0].Facts->Serial, QStringLiteral("第3報"));
    EXPECT_EQ(FOffered.Posts[1].Report, QStringLiteral("detection 20140417210548 第1報"));
    EXPECT_FALSE(FOffered.Posts[1].Facts.has_value());
    EXPECT_TRUE(FOffered.Posts[1].AltText.startsWith(QStringLiteral("揺れの検出地図：推定震度2.5")));

    // The tab's own switch and the log-only switch hold for every network.
    FSettings.EEWEnabled = false;
    // KMMEnabled is still on here, so it is the log-only switch alone that keeps the detection
    // from the networks. The count stays at the 2 posts made before.
    FSettings.KMMLogOnly = true;
    Offer(SampleEewRecord());
    Offer(SampleKmmRecord());
    EXPECT_EQ(FOffered.Posts.size(), 2u);
}

// A map that is named and cannot be had is known before any network sends: the post goes on
// without it, saying why.
TEST_F(PostFanOutTest, AMapThatIsMissingOrNoPictureLeavesThePostWithoutItAndTheReason)
{
    // Nothing has written the map yet, so this first offer meets a missing file. The second,
    // further down, finds a file at the same path whose content is not a picture.
    Offer(SampleEewRecord());
    QDir().mkpath(Folder() + QStringLiteral("/UpImages"));
    QFile notAPicture(Image());
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("no picture at all");
    // Closing puts the text on the disk before the record is offered. With the bytes still in the
    // buffer, the fan-out would read an empty file instead.
    notAPicture.close();
    Offer(SampleEewRecord());
    ASSERT_EQ(FOffered.Posts.size(), 2u);
    EXPECT_EQ(FOffered.Posts[0].Picture, nullptr);
    EXPECT_EQ(FOffered.Posts[0].PictureTrouble, QStringLiteral("there is no file %1").arg(Image()));
    EXPECT_EQ(FOffered.Posts[1].Picture, nullptr);
    EXPECT_EQ(FOffered.Posts[1].PictureTrouble, QStringLiteral("the file %1 is no picture").arg(Image()));
    // ImagePath keeps the path the record named even when Picture is null, so a named map that
    // failed can be told from no map at all; a cancellation, tested further down, has an empty
    // path and no trouble.
    EXPECT_EQ(FOffered.Posts[1].ImagePath, Image());
}

// With no network posted to (X off, or without its client), records still run through: the memo
// gets its line, and their journal entries close, one an earlier run sent included, which goes to
// no one.
TEST_F(PostFanOutTest, WithNoNetworkRecordsStillFinishAndTheLogOnlyLineIsWritten)
{
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
    FFanOut.SetDestinations({});
    FSettings.KMMEnabled = true;
    FSettings.KMMLogOnly = true;
    EXPECT_TRUE(FFanOut.Networks().isEmpty());
    // Taken runs before Offer, as its argument, so the entry is already open when the record comes
    // in. Its list of networks is empty here, which leaves no network that could finish it; the
    // fan-out has to close it by itself.
    Offer(SampleKmmRecord(), journal.Taken(SampleKmmRecord(), 1, 1, FFanOut.Networks()));
    Offer(SampleEewRecord(), journal.Taken(SampleEewRecord(), 2, 2, FFanOut.Networks()));
    EXPECT_EQ(FMemo.size(), 1); // the strong-motion record's log-only line
    EXPECT_EQ(journal.OpenEntries(), 0);

    TJournalEntry sentBefore;
    sentBefore.Record = SampleEewRecord();
    sentBefore.Networks = {XNetwork};
    // The id comes from a real Taken call, so the journal has one entry open that Resume can
    // close. The sent text is put into the entry only, as if it had been read back from an earlier
    // run.
    sentBefore.Id = journal.Taken(sentBefore.Record, 3, 3, sentBefore.Networks);
    sentBefore.Sent.insert(XNetwork, TSentTweet{QStringLiteral("sent once"), {}, {}, {}});
    ASSERT_EQ(journal.OpenEntries(), 1);
    FFanOut.Resume(sentBefore);
    EXPECT_EQ(journal.OpenEntries(), 0);
    // The exact list shows that giving up an entry leaves one line, naming the network. The two
    // records before it closed without any line in this log.
    EXPECT_EQ(InfoLogLines(), QStringList{QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:Gave up a record "
                                                         "the last run left for X: X is no longer posted to")});
    EXPECT_TRUE(FOffered.Posts.empty());
}

// What an earlier run left goes to each of its networks still posted to, with what each sent.
TEST_F(PostFanOutTest, WhatAnEarlierRunLeftGoesToItsNetworksStillPostedToAsEachSentIt)
{
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
    TOfferedPosts misskey(QStringLiteral("Misskey"));
    FFanOut.SetDestinations({&FOffered, &misskey});
    const QString record = WithField(SampleEewRecord(), 2, QStringLiteral("4"));
    TJournalEntry entry;
    entry.Record = record;
    // Three cases in one entry: X is no longer among the destinations, Other is but has nothing
    // sent, and Misskey is and has a sent text. Only the last gets SentBefore; Other gets a post
    // composed anew from the record.
    entry.Networks = {XNetwork, QStringLiteral("Other"), QStringLiteral("Misskey")};
    entry.Id = journal.Taken(record, 77, 1, entry.Networks);
    entry.TakenAtMs = 77;
    // The fields are text, image path, the post answered and the map's description. The path names
    // a file that does not exist, which the last check of this test uses.
    const TSentTweet sent{QStringLiteral("as Misskey sent it"), QStringLiteral("/gone.png"), QStringLiteral("9abc"),
                          QStringLiteral("地図")};
    entry.Sent.insert(QStringLiteral("Misskey"), sent);
    // Read before Resume so that TakenAt can be compared with it. The wall-clock TakenAtMs keeps
    // the original 77, while the steady-clock TakenAt starts afresh, since a steady clock's value
    // means nothing in another run.
    const auto before = std::chrono::steady_clock::now();
    FFanOut.Resume(entry);

    ASSERT_EQ(FOffered.Posts.size(), 1u);
    EXPECT_FALSE(FOffered.Posts[0].SentBefore.has_value());
    EXPECT_TRUE(FOffered.Posts[0].Text.contains(QStringLiteral("第4報(終)")));
    ASSERT_EQ(misskey.Posts.size(), 1u);
    ASSERT_TRUE(misskey.Posts[0].SentBefore.has_value());
    EXPECT_EQ(misskey.Posts[0].SentBefore->Text, sent.Text);
    EXPECT_EQ(misskey.Posts[0].SentBefore->InReplyTo, sent.InReplyTo);
    for (const TDestinationPost* post : {&FOffered.Posts[0], &misskey.Posts[0]}) {
        EXPECT_EQ(post->JournalId, entry.Id);
        EXPECT_EQ(post->TakenAtMs, 77);
        EXPECT_GE(post->TakenAt, before) << "a deadline from the last run would have run out";
    }
    // X is no longer posted to: finished for X alone, once its step is on the disk after its record.
    journal.WaitForDisk();
    const QList<TJournalEntry> left = TRecordJournal().Open(Folder() + QStringLiteral("/journal.jsonl"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Networks, (QStringList{QStringLiteral("Other"), QStringLiteral("Misskey")}));

    // Switched off since: the network that may have posted it still sends it, the other does not.
    FSettings.EEWEnabled = false;
    FOffered.Posts.clear();
    misskey.Posts.clear();
    // A new entry for the same record, with X left out. entry.Sent still holds Misskey's text from
    // above, and that alone decides who gets the post once warnings are switched off.
    entry.Networks = {QStringLiteral("Other"), QStringLiteral("Misskey")};
    entry.Id = journal.Taken(record, 78, 2, entry.Networks);
    FFanOut.Resume(entry);
    EXPECT_TRUE(FOffered.Posts.empty());
    ASSERT_EQ(misskey.Posts.size(), 1u);
    EXPECT_EQ(misskey.Posts[0].SentBefore->Text, sent.Text);
    EXPECT_EQ(misskey.Posts[0].Report, QStringLiteral("earthquake 20140413181612 第4報"));
    EXPECT_TRUE(misskey.Posts[0].Facts.has_value());
    // The map is looked for at the path that was sent, /gone.png, and not at the one the record
    // names. Report and Facts still come from the record.
    EXPECT_EQ(misskey.Posts[0].PictureTrouble, QStringLiteral("there is no file /gone.png"));
}

TEST_F(PostFanOutTest, RecordTypesWithoutActionAndNonDigits)
{
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
    // The flag says whether the record has to leave an error line. Types 7, 6 and 9 are digits
    // without an action and are dropped quietly. A letter, a line break and a full-width digit in
    // first place are errors; the last shows that only ASCII digits count as a type.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("7,abc"), false}, {QStringLiteral("6"), false},    {QStringLiteral("9,1,2"), false},
        {QStringLiteral("x,1"), true},    {QStringLiteral("\r\nX"), true}, {QStringLiteral("５"), true},
    };
    int errorLines = 0;
    for (const auto& [record, rejected] : cases) {
        SCOPED_TRACE(record.toStdString());
        Offer(record, journal.Taken(record, 1, 1, FFanOut.Networks()));
        EXPECT_EQ(journal.OpenEntries(), 0) << "nothing to wait for";
        if (rejected)
            ++errorLines;
        // The log is never cleared between cases, so the count adds up: 0 after each of the first
        // three cases, then 1, 2 and 3. A quiet record that logged something, or an error that
        // logged twice, would break the sum at its own case.
        const QStringList lines = ErrorLogLines();
        ASSERT_EQ(lines.size(), errorLines);
        if (rejected) {
            EXPECT_TRUE(
                lines.last().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.MakeList.Timer1Timer:")));
        }
    }
    EXPECT_TRUE(FOffered.Posts.empty());
}

TEST_F(PostFanOutTest, SwitchedOffEarlyWarningsAreDroppedWhileStrongMotionGoesOn)
{
    WriteMap(Image());
    FSettings.EEWEnabled = false;
    FSettings.KMMEnabled = true;
    Offer(SampleEewRecord());
    Offer(SampleKmmRecord());
    ASSERT_EQ(FOffered.Posts.size(), 1u);
    EXPECT_EQ(FOffered.Posts[0].Text, ExpectedKmmText());
    EXPECT_EQ(FOffered.Posts[0].ImagePath, Image());
    // Sample takes false for the warning and true for the detection. It gives nullopt, not an
    // empty text, when that kind is switched off.
    EXPECT_EQ(FFanOut.Sample(false), std::nullopt);

    FSettings.KMMEnabled = false;
    EXPECT_FALSE(Offered(SampleKmmRecord()));
    EXPECT_EQ(FFanOut.Sample(true), std::nullopt);
    EXPECT_EQ(FOffered.Posts.size(), 1u);
}

TEST_F(PostFanOutTest, ConditionsFilterOnlyWhileTheMasterSwitchIsOn)
{
    // Field 10 is the magnitude. A value that is no number passes as long as the conditions are
    // off, and is stopped by the magnitude condition once they are on.
    const QString noMagnitude = WithField(SampleEewRecord(), 10, QStringLiteral("x"));
    EXPECT_TRUE(Offered(noMagnitude));

    FConditions.Load(TConditionSettings{true, TPopupCondition{false, 10, 7, true, false}, false});
    EXPECT_FALSE(Offered(noMagnitude));
    // The limit in force lies between these two values: 4.9 is stopped and 5.0 goes through. With
    // the post made before the conditions were loaded, that gives the 2 posts counted below.
    EXPECT_FALSE(Offered(WithField(SampleEewRecord(), 10, QStringLiteral("4.9"))));
    EXPECT_TRUE(Offered(WithField(SampleEewRecord(), 10, QStringLiteral("5.0"))));
    EXPECT_EQ(FOffered.Posts.size(), 2u);
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Temp.log")).isEmpty());
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(PostFanOutTest, TempLogGetsTheListThenTheNotANumberEntry)
{
    FConditions.Load(TConditionSettings{true, TPopupCondition{false, 10, 7, true, false}, false});
    FConditions.SetTempLogEnabled(true);
    // The record ends after field 2, so it has no magnitude to compare. It is dropped, but not
    // before the log has the list made from it.
    EXPECT_FALSE(Offered(QStringLiteral("0,1,2")));

    // The expected list comes from the same MakeList with the same map address as the settings, so
    // this test fixes the log's layout, not the list's content: a stamped heading, the lines
    // joined by CRLF, then the stamped magnitude entry with no line break after it.
    TItemValueList list;
    MakeList(QStringLiteral("0,1,2"), list,
             TComposeContext{DefaultAreaCode, QStringLiteral("https://maps.example/?q=LatLon")});
    const QString expected = QStringLiteral("2024/03/01 09:05:03-SList: ") + list.Lines().join(QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n") + QStringLiteral("2024/03/01 09:05:03-マグニチュード:");
    EXPECT_EQ(QString::fromUtf8(ReadAppFile(QStringLiteral("Temp.log"))), expected);
    EXPECT_TRUE(FOffered.Posts.empty());
}

TEST_F(PostFanOutTest, TempLogThatCannotBeWrittenEndsTheReportWithAnErrorLine)
{
    // A folder with the log's name makes opening the file for writing fail, without depending on
    // permissions.
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("Temp.log")));
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
    FConditions.Load(TConditionSettings{true, TPopupCondition{false, 0, 0, true, true}, false});
    FConditions.SetTempLogEnabled(true);
    Offer(SampleEewRecord(), journal.Taken(SampleEewRecord(), 1, 1, FFanOut.Networks()));
    EXPECT_TRUE(FOffered.Posts.empty());
    // A record that ends in an error is finished all the same. If its entry stayed open, the next
    // run would find it again.
    EXPECT_EQ(journal.OpenEntries(), 0);
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines().first().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:")));
}

TEST_F(PostFanOutTest, CancellationAndEmptyTexts)
{
    // Field 0 is the record type, and 3 makes the sample a cancellation. The sample still names
    // its map in the record, but a cancellation post takes none, so there is no path, no picture
    // and no trouble to report.
    Offer(WithField(SampleEewRecord(), 0, QStringLiteral("3")));
    ASSERT_EQ(FOffered.Posts.size(), 1u);
    EXPECT_EQ(FOffered.Posts[0].Text, QStringLiteral("【キャンセル】"));
    EXPECT_TRUE(FOffered.Posts[0].ImagePath.isEmpty());
    EXPECT_EQ(FOffered.Posts[0].Picture, nullptr);
    EXPECT_TRUE(FOffered.Posts[0].PictureTrouble.isEmpty());

    // Empty brackets are a literal without text, and the image item adds a path but no text. A map
    // alone does not make a post: with an empty text nothing is offered, and an error line names
    // the report.
    FSettings.EewTemplate = {QStringLiteral("[]"), QStringLiteral("メイン画像URL")};
    FSettings.KMMEnabled = true;
    FSettings.KmmTemplate = {QStringLiteral("不明")};
    EXPECT_FALSE(Offered(SampleEewRecord()));
    EXPECT_FALSE(Offered(SampleKmmRecord()));
    // Each record taken and not posted leaves one error line saying why.
    EXPECT_EQ(ErrorLogLines(),
              (QStringList{QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:The template gave an empty text "
                                          "for earthquake 20140413181612 第7報; nothing was posted"),
                           QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:The template gave an empty text "
                                          "for detection 20140417210548 第1報; nothing was posted")}));
}

TEST_F(PostFanOutTest, StrongMotionLogOnlyWritesTheMemo)
{
    FSettings.KMMEnabled = true;
    FSettings.KMMLogOnly = true;
    EXPECT_FALSE(Offered(SampleKmmRecord()));
    EXPECT_EQ(FMemo, QStringList{ExpectedKmmText() + QStringLiteral("\r\n") + Image()});
}

TEST_F(PostFanOutTest, SamplesShowTextAndImageAndPostNothing)
{
    FSettings.KMMEnabled = true;
    FSettings.KMMLogOnly = true;
    // Sample joins the text and the map's path with a line break. The file does not exist here, so
    // the path is shown without the map having been found.
    EXPECT_EQ(FFanOut.Sample(false), ExpectedEewText() + QStringLiteral("\r\n") + Image());
    EXPECT_EQ(FFanOut.Sample(true), ExpectedKmmText() + QStringLiteral("\r\n") + Image());
    EXPECT_TRUE(FMemo.isEmpty());
    EXPECT_TRUE(FOffered.Posts.empty());
    // The sample leaves nothing behind: the next record is posted as ever.
    EXPECT_TRUE(Offered(WithField(SampleEewRecord(), 2, QStringLiteral("3"))));
    EXPECT_FALSE(FOffered.Posts[0].Text.isEmpty());

    // Without an image item the sample still ends with the line break.
    FSettings.EewTemplate = {QStringLiteral("報番号")};
    // The template has no image item, so the path is empty and the joining line break is all that
    // follows the text.
    EXPECT_EQ(FFanOut.Sample(false), QStringLiteral("第7報\r\n"));

    // The sample record has to pass the conditions in force.
    FConditions.Load(TConditionSettings{true, TPopupCondition{true, 10, 7, false, true}, false});
    EXPECT_EQ(FFanOut.Sample(false), std::nullopt);
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

// Composition hands every network the whole text; the sample shows it as X would cut it, and
// logs nothing.
TEST_F(PostFanOutTest, AnOverlongTextGoesWholeToTheNetworksAndTheSampleShowsXsCut)
{
    // 19 + 6 x (2 + 40) = 271 weighted before the last line break, 300 in all.
    const QString line = QStringLiteral("[%1]").arg(QString(20, u'揺'));
    // Items are separated by commas, and one pair of brackets marks literal text. The doubled pair
    // therefore leaves a single pair in the result, and the brackets around each long line
    // disappear.
    QString body = QStringLiteral("[[緊急地震速報]],報番号,");
    for (int i = 0; i < 6; ++i)
        body += QStringLiteral("<改行>,") + line + u',';
    // A line break weighs 2, the 13 wide characters 26 and the x 1, which takes the text from 271
    // to 300. The image item adds nothing to the weight, since the map's path is no part of the
    // text.
    body += QStringLiteral("<改行>,[あああああああああああああx],メイン画像URL,");
    FSettings.EewTemplate = LoadTemplate(body);
    // What the cut leaves: the heading and the six full lines, 271 weighted. The last line goes as
    // a whole together with its line break, and the ellipsis stands directly after the sixth line.
    QString kept = QStringLiteral("[緊急地震速報]第7報");
    for (int i = 0; i < 6; ++i)
        kept += QStringLiteral("\r\n") + QString(20, u'揺');
    kept += u'…';

    ASSERT_TRUE(Offered(SampleEewRecord()));
    EXPECT_EQ(WeightedLength(FOffered.Posts[0].Text), 300);
    EXPECT_EQ(FFanOut.Sample(false), kept + QStringLiteral("\r\n") + Image());
    EXPECT_TRUE(ReadAppFile(QString::fromLatin1(InfoLogFileName)).isEmpty());
}

TEST_F(PostFanOutTest, MemoLinesCarryTheirMoment)
{
    // Four seconds later than the stamp seen in the other tests, so the line has to take its time
    // from the clock at the call.
    SetNow(Local(2024, 3, 1, 9, 5, 7));
    EXPECT_EQ(OutputMemoLine(QStringLiteral("Received")), QStringLiteral("2024/03/01 09:05:07 - Received"));
}

TEST(PostedQuakes, KeepsTheLatestReportOfTheLastSixteenEarthquakes)
{
    auto facts = [](int quake, int serial) {
        TReportFacts f;
        f.QuakeId = QString::number(quake);
        f.Serial = QStringLiteral("第%1報").arg(serial);
        return f;
    };
    // Latest gives a null pointer for an earthquake it does not hold. The helper turns that into
    // "none", so a dropped quake shows as a failed comparison and not as a crash.
    auto tweetOf = [](const TPostedQuakes& quakes, int quake) {
        const TPostedQuakes::TPosted* latest = quakes.Latest(QString::number(quake));
        return latest ? latest->TweetId : QStringLiteral("none");
    };
    TPostedQuakes quakes;
    // Seventeen earthquakes, 0 to 16, go into room for sixteen, so the last one pushes out number
    // 0.
    for (int quake = 0; quake < 17; ++quake)
        quakes.Posted(facts(quake, 1), QStringLiteral("t%1").arg(quake));
    EXPECT_EQ(tweetOf(quakes, 0), QStringLiteral("none")); // the oldest went
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1"));
    // Another report moves its earthquake to the recent end, so the order becomes 2 to 16, then 1.
    // Adding 17 then pushes out 2. Without the move, 1 would have been the one to go.
    quakes.Posted(facts(1, 2), QStringLiteral("t1b")); // now the most recent
    quakes.Posted(facts(17, 1), QStringLiteral("t17"));
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1b"));
    EXPECT_EQ(quakes.Latest(QStringLiteral("1"))->Facts.Serial, QStringLiteral("第2報"));
    EXPECT_EQ(tweetOf(quakes, 2), QStringLiteral("none"));
    // Taken without an answer naming it: the report is the latest, its tweet still the one before.
    quakes.Posted(facts(1, 3), QString());
    EXPECT_EQ(quakes.Latest(QStringLiteral("1"))->Facts.Serial, QStringLiteral("第3報"));
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1b"));
}

} // namespace

namespace {

// What X does of the posts it is offered, against the emulator: the reply threads, the quota and
// the follow-up rule, and the journal from each record's taking to its end.
class PostFanOutOnXTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        AuthorizeIntoAppDir(false);
    }
    void TearDown() override
    {
        // The journal test installs a clock that reads one of its local variables. It has to be
        // taken out before the fixture's own teardown, which could otherwise ask it for the time.
        SetClock({});
        HostFixture::TearDown();
    }
    // Offers the record and waits until X is through with it.
    void PostOne(TXPosting& x, const QString& record)
    {
        // Outcomes are counted from before the offer, so the wait ends with this record's own
        // result, whether sent, held or failed. Posting one at a time matters to the reply
        // threads: the tweet to be answered must have its id before the next report is offered.
        const qsizetype before = XOutcomes().size();
        x.Offer(record);
        ASSERT_TRUE(RunUntil([&] { return XOutcomes().size() > before; })) << record.toStdString();
    }
    QStringList Held() const { return Log(InfoLogFileName).filter(QStringLiteral("Held back")); }
    QString JournalPath() const { return AppFilePath(QStringLiteral("journal.jsonl")); }
    QString Map() const { return AppFilePath(QStringLiteral("UpImages/Img0001.png")); }
};

// A warning record of earthquake `quake`, report `serial`, without a map.
QString ReportOf(const QString& quake, int serial)
{
    // Counting from 0, the tests change field 3, the final flag; 7, the place; 10, the magnitude;
    // and 17, the codes of the warned areas, three digits each, so 123456789 is three areas. The
    // field before the last is the map's path, left empty so that no picture is looked for.
    return QStringLiteral("0,%1,%2,0,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,"
                          "1.8,3,80.5,153.2,0,123456789,正常,,98")
        .arg(quake)
        .arg(serial);
}

TEST_F(PostFanOutOnXTest, ReportsOfOneEarthquakeAnswerItsLatestTweetOnlyWhenAsked)
{
    const QString a = QStringLiteral("20140413181612"), b = QStringLiteral("20140413190000");
    // Another quake, elsewhere: the service refuses a text it was given already.
    auto other = [&](int serial) { return WithField(ReportOf(b, serial), 7, QStringLiteral("茨城県沖")); };
    TXPosting x(FShown);
    x.Settings.KMMEnabled = true;
    TXDestination& destination = x.Start();
    PostOne(x, ReportOf(a, 1));
    PostOne(x, ReportOf(a, 2)); // off: tweets stand alone
    // Takes effect on the running destination. Report 3 answers report 2 although that was posted
    // with the rule off, so posted tweets are remembered whether or not they are threaded.
    destination.SetRules({true, false});
    PostOne(x, ReportOf(a, 3));
    PostOne(x, other(1)); // another quake: its own chain
    // Applies to the next post alone, so it has to stand directly before report 4. That report
    // gets an outcome but no tweet, and the chain continues from report 3.
    Server->RefuseNextPost(emulator::TPostRefusal::Duplicate);
    PostOne(x, ReportOf(a, 4)); // not taken by the service
    PostOne(x, ReportOf(a, 5));
    PostOne(x, other(2));
    PostOne(x, SampleKmmRecord()); // a detection never answers a warning

    const auto tweets = Server->Tweets();
    // Eight records were offered and one refused, so seven tweets remain. By index they are
    // reports 1, 2 and 3, the other quake's 1, report 5, the other quake's 2 and the detection.
    ASSERT_EQ(tweets.size(), 7u) << Results().join(u'\n').toStdString();
    EXPECT_EQ(tweets[0].InReplyTo, "");
    EXPECT_EQ(tweets[1].InReplyTo, "");
    EXPECT_EQ(tweets[2].InReplyTo, tweets[1].Id);
    EXPECT_EQ(tweets[3].InReplyTo, "");
    EXPECT_EQ(tweets[4].InReplyTo, tweets[2].Id) << "report 5 answers report 3, the last one taken";
    EXPECT_NE(tweets[4].Text.find("第5報"), std::string::npos);
    EXPECT_EQ(tweets[5].InReplyTo, tweets[3].Id);
    EXPECT_EQ(tweets[6].InReplyTo, "");
    EXPECT_NE(tweets[6].Text.find("強震モニタ"), std::string::npos);
}

// The posts left as the service's answers tell them: within the reserve only what matters goes,
// and with nothing left nothing does; each report held leaves one line.
TEST_F(PostFanOutOnXTest, FollowUpsTheQuotaCannotSpareAreHeldBackEachWithOneLine)
{
    emulator::TApiSettings limits;
    // The other two limits are set far out of reach, so the daily limit of the app is the one that
    // decides what is held.
    limits.PostLimit = 1000;
    limits.DailyPostLimit = 3; // a reserve of 2
    limits.UserDailyPostLimit = 1000;
    Server->EnableApi(limits);
    const QString quake = QStringLiteral("20140413181612");
    TXPosting x(FShown);
    x.Settings.KMMEnabled = true;
    x.Start();
    x.Offer(ReportOf(quake, 1));                                    // the first: 2 left
    x.Offer(ReportOf(quake, 2));                                    // held
    x.Offer(WithField(ReportOf(quake, 3), 17, QString()));          // the warning withdrawn: 1 left
    x.Offer(SampleKmmRecord());                                     // held
    x.Offer(WithField(ReportOf(quake, 4), 3, QStringLiteral("1"))); // final: none left
    x.Offer(ReportOf(QStringLiteral("20140413190000"), 1));         // held, although essential
    // The records are offered without waiting in between, so the destination has to judge each one
    // by the quota left after those before it. Held reports count as outcomes too: three sent and
    // three held make the six.
    ASSERT_TRUE(RunUntil([&] { return XOutcomes().size() == 6; })) << XOutcomes().join(u'\n').toStdString();

    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 3u);
    EXPECT_NE(tweets[0].Text.find("第1報"), std::string::npos);
    EXPECT_NE(tweets[1].Text.find("第3報"), std::string::npos);
    EXPECT_NE(tweets[2].Text.find("第4報"), std::string::npos);
    // The reset time comes from the ledger, which learned it from the service's answers, so it
    // cannot be written into the test as a constant. The log lines have to name the same moment.
    const std::optional<qint64> resetAt = x.Account.Ledger().ResetAt(TQuotaWindow::App24h);
    ASSERT_TRUE(resetAt.has_value());
    const QString reset = QDateTime::fromSecsSinceEpoch(*resetAt).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    const QString reserve = QStringLiteral(
        " posts left in the app's 24-hour window, within the reserve of 2 kept for essential reports; it resets at ");
    EXPECT_EQ(
        Held(),
        (QStringList{
            QStringLiteral("TOptionsForm.PostTweet:Held back earthquake %1 第2報: 2").arg(quake) + reserve + reset,
            QStringLiteral("TOptionsForm.PostTweet:Held back detection 20140417210548 第1報: 1") + reserve + reset,
            QStringLiteral("TOptionsForm.PostTweet:Held back earthquake 20140413190000 第1報: "
                           "nothing left in the app's 24-hour window; it resets at ") +
                reset}));

    // The sample button spends nothing.
    EXPECT_TRUE(x.FanOut.Sample(false).has_value());
    EXPECT_EQ(x.Account.Ledger().Left(TQuotaWindow::App24h, Now().toSecsSinceEpoch()), 0);
    EXPECT_EQ(Server->Tweets().size(), 3u);
}

TEST_F(PostFanOutOnXTest, SignificantFollowUpsOnlyPostsExactlyTheReportsThatChangeSomething)
{
    TXPosting x(FShown);
    x.Settings.SignificantOnly = true;
    x.Start();
    const QString quake = QStringLiteral("20140413181612");
    // Report n of one earthquake: magnitude 5.1 until 5, then 5.7; 3 areas warned from 4; final at 7.
    for (int n = 1; n <= 7; ++n) {
        QString record = ReportOf(quake, n);
        // Report 1 goes out as the first, 4 for its new areas, 5 for the magnitude and 7 as the
        // final one. Reports 2, 3 and 6 are held, which makes the seven outcomes waited for below.
        record = WithField(record, 17, n >= 4 ? QStringLiteral("123456789") : QString());
        record = WithField(record, 10, n >= 5 ? QStringLiteral("5.7") : QStringLiteral("5.1"));
        x.Offer(WithField(record, 3, n == 7 ? QStringLiteral("1") : QStringLiteral("0")));
    }
    ASSERT_TRUE(RunUntil([&] { return XOutcomes().size() == 7; })) << XOutcomes().join(u'\n').toStdString();
    QStringList posted;
    for (const auto& tweet : Server->Tweets()) {
        const QString text = QString::fromStdString(tweet.Text);
        const qsizetype at = text.indexOf(QStringLiteral("第"));
        // Cuts out the report number. The search for the closing character has to start at the
        // opening one, because the heading above it already contains the same closing character.
        posted << text.mid(at, text.indexOf(QStringLiteral("報"), at) - at + 1);
    }
    EXPECT_EQ(posted, (QStringList{QStringLiteral("第1報"), QStringLiteral("第4報"), QStringLiteral("第5報"),
                                   QStringLiteral("第7報")}));
    const QStringList held = Held();
    ASSERT_EQ(held.size(), 3);
    EXPECT_EQ(held[0], QStringLiteral("TOptionsForm.PostTweet:Held back earthquake %1 第2報: nothing changed since "
                                      "第1報, the last report posted")
                           .arg(quake));
    // The held lines are those of reports 2, 3 and 6, so index 2 is report 6. It is compared with
    // report 5, the last one posted.
    EXPECT_TRUE(held[2].contains(QStringLiteral("第6報: nothing changed since 第5報"))) << held[2].toStdString();
}

// The journal follows each record from its taking to its end; a post the program's end cut short
// while it was being sent stays open, and the next run sends it again exactly as it was sent.
TEST_F(PostFanOutOnXTest, TheJournalKeepsARecordOpenUntilItsOutcomeAndResendsWhatWasSent)
{
    QDateTime at = Now();
    // The clock reads the variable by reference, so moving `at` later moves the application's time
    // without installing a new clock.
    SetClock([&] { return at; });
    QDir().mkpath(QFileInfo(Map()).path());
    WriteMap(Map());
    const QString record = WithField(SampleEewRecord(), 2, QStringLiteral("1"));
    // The post request is received but not answered, so the block below ends with the post still
    // on its way.
    Server->InjectFault("/2/tweets", emulator::TFault{emulator::TFault::Kind::Stall, 503, 0, 1, {}});
    {
        // Declared before x, which holds its address, so that it is destroyed after x. The
        // destination can then still use the journal while it shuts down.
        TRecordJournal journal;
        journal.Open(JournalPath());
        TXPosting x(FShown, &journal);
        x.Settings.XAltText = true;
        x.Start();
        x.Offer(record);
        x.Offer(QStringLiteral("7,ignored"));
        // Waits for the request to arrive, not for an outcome, as none will come. By then the text
        // has been sent, and the journal must already hold it for the next run.
        ASSERT_TRUE(RunUntil([&] {
            const auto requests = Server->Requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const emulator::TRecordedRequest& r) { return r.Path == "/2/tweets"; });
        }));
        EXPECT_EQ(journal.OpenEntries(), 1) << "the ignored record has no network to wait for";
    } // the program ends while the service has not answered
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("TOptionsForm.PostTweet:")),
              QStringList{QStringLiteral("TOptionsForm.PostTweet:Left earthquake 20140413181612 第1報 to the next run: "
                                         "the program ended while it was being posted")});

    TRecordJournal crashed;
    const QList<TJournalEntry> left = crashed.Open(JournalPath());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Record, record);
    EXPECT_EQ(left[0].Networks, QStringList{XNetwork});
    ASSERT_TRUE(left[0].Sent.contains(XNetwork));
    const TSentTweet sent = left[0].Sent.value(XNetwork);
    EXPECT_TRUE(sent.Text.contains(at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("現在")))
        << sent.Text.toStdString();
    EXPECT_EQ(sent.ImagePath, Map());
    EXPECT_EQ(sent.AltText, QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));

    // The next run, a minute on, sends it as it was, not as it would be composed now, and
    // finishes it with its answer.
    at = at.addSecs(60);
    Server->ClearFaults();
    TXPosting next(FShown, &crashed);
    next.Settings.XAltText = true;
    next.Start();
    next.FanOut.Resume(left[0]);
    ASSERT_TRUE(RunUntil([&] { return crashed.OpenEntries() == 0; }));
    const auto tweets = Server->Tweets();
    // The stalled request left no tweet behind, so the resend makes the only one.
    ASSERT_EQ(tweets.size(), 1u);
    EXPECT_EQ(QString::fromStdString(tweets[0].Text), sent.Text);
    EXPECT_FALSE(sent.Text.contains(at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("現在")));
    ASSERT_EQ(tweets[0].MediaIds.size(), 1u);
    const auto media = Server->Media();
    // The tweet carries only the id of its picture. The description is kept with the uploaded
    // media, so the record has to be found by that id first.
    const auto map = std::find_if(media.begin(), media.end(),
                                  [&](const emulator::TMediaRecord& m) { return m.Id == tweets[0].MediaIds[0]; });
    ASSERT_NE(map, media.end());
    EXPECT_EQ(map->AltText, "震央地図：福島県沖　M5.1　最大震度3");
    crashed.WaitForDisk();
    EXPECT_TRUE(TRecordJournal().Open(JournalPath()).isEmpty());
}

// What the earlier version left when it was killed with both networks' posts of its first record
// unanswered (data/README.md) goes to X and to Misskey, the first as each sent it then, and the
// journal ends empty.
TEST_F(PostFanOutOnXTest, WhatTheEarlierVersionLeftIsFinishedOnXAndOnMisskey)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(ENGINE_DATA_DIR "/old-journal.jsonl"), JournalPath()));
    // QFile::copy takes over the permissions of its source, which may be read-only. The journal
    // has to be able to write to the copy, as the entries are closed in it.
    QFile::setPermissions(JournalPath(), QFile::ReadOwner | QFile::WriteOwner);
    emulator::TMisskeySettings account;
    account.Token = "old-journal-token";
    Server->EnableMisskey(account);
    TRecordJournal journal;
    const QList<TJournalEntry> left = journal.Open(JournalPath());
    ASSERT_EQ(left.size(), 2);
    TXPosting x(FShown, &journal);
    x.Start();
    TMisskeyDestination misskey(
        TMisskeySettings{true, QString::fromStdString(Server->BaseUrl()), QStringLiteral("public")},
        QStringLiteral("old-journal-token"), TThreadRules{}, &journal);
    // Replaces the list that Start set up, so X's own destination has to be named again beside
    // Misskey. Both share the journal, and an entry closes when each of its networks is through
    // with it.
    x.FanOut.SetDestinations({x.X.get(), &misskey});
    for (const TJournalEntry& entry : left)
        x.FanOut.Resume(entry);
    ASSERT_TRUE(RunUntil([&] { return journal.OpenEntries() == 0; })) << Log(InfoLogFileName).join(u'\n').toStdString();

    const std::string sentThen = left[0].Sent.value(XNetwork).Text.toStdString();
    // The stored text carries the time of the run that sent it. Finding the same text on the
    // service therefore shows that it was resent and not composed again.
    ASSERT_NE(sentThen.find("08:18:37現在"), std::string::npos);
    const auto tweets = Server->Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_EQ(tweets[0].Text, sentThen);
    EXPECT_NE(tweets[1].Text.find("第2報"), std::string::npos);
    const auto notes = Server->MisskeyNotes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].Text.value_or(""), left[0].Sent.value(QStringLiteral("Misskey")).Text.toStdString());
    EXPECT_NE(notes[1].Text.value_or("").find("第2報"), std::string::npos);
    // An entry can be finished in memory before its last step is written. Waiting here lets the
    // journal opened next read the final state of the file.
    journal.WaitForDisk();
    EXPECT_TRUE(TRecordJournal().Open(JournalPath()).isEmpty());
    EXPECT_TRUE(Log(ErrorLogFileName).isEmpty()) << Log(ErrorLogFileName).join(u'\n').toStdString();
}

} // namespace

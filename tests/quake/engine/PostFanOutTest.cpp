// Where a taken record becomes one post for every network: read, checked against the sending
// conditions, composed and its map read once, then offered to each network. What posting does of
// it runs on X against the emulator.
#include "HostFixture.h"
#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/MisskeyDestination.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/engine/TweetLimit.h"

#include <QDir>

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
    void Offer(TDestinationPost post) override { Posts.push_back(std::move(post)); }
    void Close(bool) override {}

    std::vector<TDestinationPost> Posts;

private:
    QString FName;
};

void WriteMap(const QString& path)
{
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
    QString ExpectedEewText() const
    {
        return QStringLiteral("[緊急地震速報]09:05:03現在\r\n第7報(終)　3地域に警報\r\n発生：22:49:02\r\n"
                              "震源：福島県沖　37.30N 141.20E　60km\r\n規模：M5.1　最大3\r\n予想：1.8　到達　-");
    }
    QString ExpectedKmmText() const
    {
        return QStringLiteral("[強震モニタ監視]09:05:03現在\r\n第1報　検出：21:05:48\r\n推定震度：2.5\r\n"
                              "7都道府県で検出\r\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…");
    }
    void Offer(const QString& record, qint64 journalId = 0)
    {
        FFanOut.Offer(record, journalId, 1, std::chrono::steady_clock::now());
    }
    // Whether the record became a post for the networks.
    bool Offered(const QString& record)
    {
        const std::size_t before = FOffered.Posts.size();
        Offer(record);
        return FOffered.Posts.size() > before;
    }
    QStringList InfoLogLines() const
    {
        return QString::fromUtf8(ReadAppFile(QString::fromLatin1(InfoLogFileName)))
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    TPostSettings FSettings;
    TSendConditions FConditions;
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
    const auto takenAt = std::chrono::steady_clock::now() - std::chrono::seconds(2);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("1")), 11, 1001, takenAt);
    FFanOut.Offer(QString(), 12, 1002, takenAt);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("2")), 13, 1003, takenAt);
    FFanOut.Offer(WithField(SampleEewRecord(), 2, QStringLiteral("3")), 14, 1004, takenAt);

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
        EXPECT_EQ(second.Posts[i].Picture, post.Picture);
    }
    EXPECT_EQ(FOffered.Posts[0].Text, ExpectedEewText().replace(QStringLiteral("第7報"), QStringLiteral("第1報")));
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

// Every network gets the warning's facts and its map's description; a detection has no facts.
TEST_F(PostFanOutTest, AWarningCarriesItsFactsAndMapDescriptionAndADetectionItsOwn)
{
    FSettings.KMMEnabled = true;
    Offer(WithField(SampleEewRecord(), 2, QStringLiteral("3")));
    Offer(SampleKmmRecord());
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
    FSettings.KMMLogOnly = true;
    Offer(SampleEewRecord());
    Offer(SampleKmmRecord());
    EXPECT_EQ(FOffered.Posts.size(), 2u);
}

// A map that is named and cannot be had is known before any network sends: the post goes on
// without it, saying why.
TEST_F(PostFanOutTest, AMapThatIsMissingOrNoPictureLeavesThePostWithoutItAndTheReason)
{
    Offer(SampleEewRecord());
    QDir().mkpath(Folder() + QStringLiteral("/UpImages"));
    QFile notAPicture(Image());
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("no picture at all");
    notAPicture.close();
    Offer(SampleEewRecord());
    ASSERT_EQ(FOffered.Posts.size(), 2u);
    EXPECT_EQ(FOffered.Posts[0].Picture, nullptr);
    EXPECT_EQ(FOffered.Posts[0].PictureTrouble, QStringLiteral("there is no file %1").arg(Image()));
    EXPECT_EQ(FOffered.Posts[1].Picture, nullptr);
    EXPECT_EQ(FOffered.Posts[1].PictureTrouble, QStringLiteral("the file %1 is no picture").arg(Image()));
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
    Offer(SampleKmmRecord(), journal.Taken(SampleKmmRecord(), 1, 1, FFanOut.Networks()));
    Offer(SampleEewRecord(), journal.Taken(SampleEewRecord(), 2, 2, FFanOut.Networks()));
    EXPECT_EQ(FMemo.size(), 1); // the strong-motion record's log-only line
    EXPECT_EQ(journal.OpenEntries(), 0);

    TJournalEntry sentBefore;
    sentBefore.Record = SampleEewRecord();
    sentBefore.Networks = {XNetwork};
    sentBefore.Id = journal.Taken(sentBefore.Record, 3, 3, sentBefore.Networks);
    sentBefore.Sent.insert(XNetwork, TSentTweet{QStringLiteral("sent once"), {}, {}, {}});
    ASSERT_EQ(journal.OpenEntries(), 1);
    FFanOut.Resume(sentBefore);
    EXPECT_EQ(journal.OpenEntries(), 0);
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
    entry.Networks = {XNetwork, QStringLiteral("Other"), QStringLiteral("Misskey")};
    entry.Id = journal.Taken(record, 77, 1, entry.Networks);
    entry.TakenAtMs = 77;
    const TSentTweet sent{QStringLiteral("as Misskey sent it"), QStringLiteral("/gone.png"), QStringLiteral("9abc"),
                          QStringLiteral("地図")};
    entry.Sent.insert(QStringLiteral("Misskey"), sent);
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
    // X is no longer posted to: finished for X alone.
    const QList<TJournalEntry> left = TRecordJournal().Open(Folder() + QStringLiteral("/journal.jsonl"));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Networks, (QStringList{QStringLiteral("Other"), QStringLiteral("Misskey")}));

    // Switched off since: the network that may have posted it still sends it, the other does not.
    FSettings.EEWEnabled = false;
    FOffered.Posts.clear();
    misskey.Posts.clear();
    entry.Networks = {QStringLiteral("Other"), QStringLiteral("Misskey")};
    entry.Id = journal.Taken(record, 78, 2, entry.Networks);
    FFanOut.Resume(entry);
    EXPECT_TRUE(FOffered.Posts.empty());
    ASSERT_EQ(misskey.Posts.size(), 1u);
    EXPECT_EQ(misskey.Posts[0].SentBefore->Text, sent.Text);
    EXPECT_EQ(misskey.Posts[0].Report, QStringLiteral("earthquake 20140413181612 第4報"));
    EXPECT_TRUE(misskey.Posts[0].Facts.has_value());
    EXPECT_EQ(misskey.Posts[0].PictureTrouble, QStringLiteral("there is no file /gone.png"));
}

TEST_F(PostFanOutTest, RecordTypesWithoutActionAndNonDigits)
{
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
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
    EXPECT_EQ(FFanOut.Sample(false), std::nullopt);

    FSettings.KMMEnabled = false;
    EXPECT_FALSE(Offered(SampleKmmRecord()));
    EXPECT_EQ(FFanOut.Sample(true), std::nullopt);
    EXPECT_EQ(FOffered.Posts.size(), 1u);
}

TEST_F(PostFanOutTest, ConditionsFilterOnlyWhileTheMasterSwitchIsOn)
{
    const QString noMagnitude = WithField(SampleEewRecord(), 10, QStringLiteral("x"));
    EXPECT_TRUE(Offered(noMagnitude));

    FConditions.Load(TConditionSettings{true, TPopupCondition{false, 10, 7, true, false}, false});
    EXPECT_FALSE(Offered(noMagnitude));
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
    EXPECT_FALSE(Offered(QStringLiteral("0,1,2")));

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
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("Temp.log")));
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FFanOut.SetJournal(&journal);
    FConditions.Load(TConditionSettings{true, TPopupCondition{false, 0, 0, true, true}, false});
    FConditions.SetTempLogEnabled(true);
    Offer(SampleEewRecord(), journal.Taken(SampleEewRecord(), 1, 1, FFanOut.Networks()));
    EXPECT_TRUE(FOffered.Posts.empty());
    EXPECT_EQ(journal.OpenEntries(), 0);
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines().first().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:")));
}

TEST_F(PostFanOutTest, CancellationAndEmptyTexts)
{
    Offer(WithField(SampleEewRecord(), 0, QStringLiteral("3")));
    ASSERT_EQ(FOffered.Posts.size(), 1u);
    EXPECT_EQ(FOffered.Posts[0].Text, QStringLiteral("【キャンセル】"));
    EXPECT_TRUE(FOffered.Posts[0].ImagePath.isEmpty());
    EXPECT_EQ(FOffered.Posts[0].Picture, nullptr);
    EXPECT_TRUE(FOffered.Posts[0].PictureTrouble.isEmpty());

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
    EXPECT_EQ(FFanOut.Sample(false), ExpectedEewText() + QStringLiteral("\r\n") + Image());
    EXPECT_EQ(FFanOut.Sample(true), ExpectedKmmText() + QStringLiteral("\r\n") + Image());
    EXPECT_TRUE(FMemo.isEmpty());
    EXPECT_TRUE(FOffered.Posts.empty());
    // The sample leaves nothing behind: the next record is posted as ever.
    EXPECT_TRUE(Offered(WithField(SampleEewRecord(), 2, QStringLiteral("3"))));
    EXPECT_FALSE(FOffered.Posts[0].Text.isEmpty());

    // Without an image item the sample still ends with the line break.
    FSettings.EewTemplate = {QStringLiteral("報番号")};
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
    QString body = QStringLiteral("[[緊急地震速報]],報番号,");
    for (int i = 0; i < 6; ++i)
        body += QStringLiteral("<改行>,") + line + u',';
    body += QStringLiteral("<改行>,[あああああああああああああx],メイン画像URL,");
    FSettings.EewTemplate = LoadTemplate(body);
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
    auto tweetOf = [](const TPostedQuakes& quakes, int quake) {
        const TPostedQuakes::TPosted* latest = quakes.Latest(QString::number(quake));
        return latest ? latest->TweetId : QStringLiteral("none");
    };
    TPostedQuakes quakes;
    for (int quake = 0; quake < 17; ++quake)
        quakes.Posted(facts(quake, 1), QStringLiteral("t%1").arg(quake));
    EXPECT_EQ(tweetOf(quakes, 0), QStringLiteral("none")); // the oldest went
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1"));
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

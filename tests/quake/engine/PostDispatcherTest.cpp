/*
 * Drives the post dispatcher through a recording target and compares whole texts, outcomes and log
 * files. Records go in by Enqueue and come out one per TakeNext call, or are handed straight to
 * PostTweet and PostTweetKMM when a test needs the finer outcome. A post counts as unanswered
 * until PostEnded or PostAbandoned is called, and reply threads, held-back reports and journal
 * entries build on that answer. The log and journal files in the test folder are shared by all
 * steps of one test, so line counts are cumulative. Expected times come from the fixture's clock,
 * which changes only through SetNow.
 */
#include "QuakeTestSupport.h"
#include "RecordField.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/PostDispatcher.h"
#include "quake/engine/TweetLimit.h"

#include <QDir>

#include <functional>
#include <stdexcept>

using namespace tremlark;
using quaketest::Local;
using quaketest::QuakeTest;
using quaketest::WithField;

namespace {

// Stands in for the window: records every post, sample and memo line.
class RecordingTarget : public TPostTarget
{
public:
    // PostTweet fills this by position, so the member order has to match its argument list.
    // Swapping two strings or the two flags would still compile and would only mix up what the
    // tests compare.
    struct Post
    {
        QString text;
        QString image;
        bool animated;
        QString inReplyTo;
        bool earlierAttempt;
        QString altText;
    };
    void PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif, const QString& inReplyTo,
                   bool earlierAttempt, const QString& altText) override
    {
        // Throws before anything is stored, so a failed post leaves Posts as it was. The exception
        // text turns up again in the error line that the client failure test expects.
        if (FailPosting)
            throw std::runtime_error("client gone");
        Posts.push_back({text, imagePath, isAnimatedGif, inReplyTo, earlierAttempt, altText});
    }
    void ShowSample(const QString& text) override
    {
        Samples << text;
        // The real window is modal: its event loop runs the poller's ticks while it is open.
        if (WhileShowing && !FShowing) {
            // A sample shown from inside the callback is still stored in Samples, but it does not
            // run the callback again. Without the flag, a callback that shows a sample would
            // recurse without end.
            FShowing = true;
            WhileShowing();
            FShowing = false;
        }
    }
    void AppendMemo(const QString& line) override { Memo << line; }

    std::vector<Post> Posts;
    QStringList Samples;
    QStringList Memo;
    bool FailPosting = false;
    std::function<void()> WhileShowing;

private:
    bool FShowing = false;
};

class PostDispatcherTest : public QuakeTest
{
protected:
    void SetUp() override
    {
        QuakeTest::SetUp();
        // The Temp.log test passes the same URL to MakeList to build the list it expects, so the
        // two have to be changed together.
        FDispatcher.Settings().GoogleMapsURL = QStringLiteral("https://maps.example/?q=LatLon");
    }
    QString Image() const { return Folder() + QStringLiteral("/UpImages/Img0001.png"); }
    QString ExpectedEewText() const
    {
        // This is the sample record under the default template: report 7, final, at the fixture
        // time 09:05:03. Tests that need another report number replace 第7報 in it or change field 2
        // of the record.
        return QStringLiteral("[緊急地震速報]09:05:03現在\r\n第7報(終)　3地域に警報\r\n発生：22:49:02\r\n"
                              "震源：福島県沖　37.30N 141.20E　60km\r\n規模：M5.1　最大3\r\n予想：1.8　到達　-");
    }
    QString ExpectedKmmText() const
    {
        // Seven prefectures are counted but only four are named; the closing ellipsis shows that
        // the list was shortened.
        return QStringLiteral("[強震モニタ監視]09:05:03現在\r\n第1報　検出：21:05:48\r\n推定震度：2.5\r\n"
                              "7都道府県で検出\r\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…");
    }

    // Declared before the dispatcher, which is built on it. Members are constructed in this order
    // and destroyed in reverse, so the target exists for the dispatcher's whole life.
    RecordingTarget FTarget;
    TPostDispatcher FDispatcher{FTarget};
};

TEST_F(PostDispatcherTest, RecordsArePostedInArrivalOrderOnePerIdleTick)
{
    FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("1")));
    // An empty record is not queued: four calls leave a length of 3.
    FDispatcher.Enqueue(QString());
    FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("2")));
    FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("3")));
    EXPECT_EQ(FDispatcher.QueueLength(), 3);

    // The first argument says whether a client is there, the second whether a post is still in
    // flight. A tick takes at most one record.
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    // While the first post is in flight nothing is taken.
    EXPECT_EQ(FDispatcher.TakeNext(true, true), TTickOutcome::Waiting);
    // A second busy tick shows that waiting uses nothing up: the length is still 2 afterwards.
    EXPECT_EQ(FDispatcher.TakeNext(true, true), TTickOutcome::Waiting);
    EXPECT_EQ(FDispatcher.QueueLength(), 2);
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    // An empty queue gives the same outcome as a busy client, so Waiting alone does not tell that
    // records are left.
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Waiting);

    ASSERT_EQ(FTarget.Posts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(FTarget.Posts[i].text.contains(QStringLiteral("第%1報(終)").arg(i + 1)));
        EXPECT_EQ(FTarget.Posts[i].image, Image());
        EXPECT_FALSE(FTarget.Posts[i].animated);
    }
    // Apart from the report number the text must equal the default one, which also pins the line
    // breaks and the clock time.
    EXPECT_EQ(FTarget.Posts[0].text, ExpectedEewText().replace(QStringLiteral("第7報"), QStringLiteral("第1報")));
}

TEST_F(PostDispatcherTest, WithoutClientNothingIsTaken)
{
    // The log-only record needs no client to be written to the memo, yet it waits as well: the
    // check for a client comes before the record is looked at.
    FDispatcher.Settings().KMMEnabled = true;
    FDispatcher.Settings().KMMLogOnly = true;
    FDispatcher.Enqueue(SampleKmmRecord());
    FDispatcher.Enqueue(SampleEewRecord());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(FDispatcher.TakeNext(false, false), TTickOutcome::Waiting);
    EXPECT_EQ(FDispatcher.QueueLength(), 2);
    EXPECT_TRUE(FTarget.Memo.isEmpty());
    EXPECT_TRUE(FTarget.Posts.empty());

    // With X off there is no client to wait for: the records go through, and their journal
    // entries close, a tweet an earlier run sent included, which is not sent again.
    TRecordJournal journal;
    journal.Open(Folder() + QStringLiteral("/journal.jsonl"));
    FDispatcher.SetJournal(&journal);
    FDispatcher.Settings().XEnabled = false;
    // Taken returns the id of the new journal entry. Enqueue carries it with the record so that
    // the outcome can close that entry later.
    const qint64 fresh = journal.Taken(SampleEewRecord(), 1, 1);
    FDispatcher.Enqueue(SampleEewRecord(), fresh);
    TJournalEntry sentBefore;
    sentBefore.Id = journal.Taken(SampleEewRecord(), 2, 2);
    sentBefore.Record = SampleEewRecord();
    // Marks the entry as handed to the service by an earlier run, with the text that was sent.
    // Such an entry would normally be sent again.
    sentBefore.Attempted = true;
    sentBefore.Sent.Text = QStringLiteral("sent once");
    FDispatcher.Resume(sentBefore);
    // Four ticks for four records: the two left waiting above, the fresh one and the resumed one.
    // The client argument is still false, so only the X switch has changed.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(FDispatcher.TakeNext(false, false), TTickOutcome::Handled);
    EXPECT_EQ(FDispatcher.QueueLength(), 0);
    EXPECT_EQ(FTarget.Memo.size(), 1); // the strong-motion record's log-only line
    EXPECT_TRUE(FTarget.Posts.empty());
    // Both journalled records are closed although neither was posted. The first two records were
    // queued without an id and have no entry.
    EXPECT_EQ(journal.OpenEntries(), 0);
}

TEST_F(PostDispatcherTest, RecordTypesWithoutActionAndNonDigits)
{
    // The first character decides. A digit without an action is ignored, even with no comma after
    // it, as in "6". Anything else is rejected, and so is the full-width ５, which means that a
    // Unicode digit test would not do here.
    const std::pair<QString, TTickOutcome> cases[] = {
        {QStringLiteral("7,abc"), TTickOutcome::Ignored},  {QStringLiteral("6"), TTickOutcome::Ignored},
        {QStringLiteral("9,1,2"), TTickOutcome::Ignored},  {QStringLiteral("x,1"), TTickOutcome::Rejected},
        {QStringLiteral("\r\nX"), TTickOutcome::Rejected}, {QStringLiteral("５"), TTickOutcome::Rejected},
    };
    // The error log grows through the whole loop, so the expected number of lines is a running
    // total: 0 for the first three cases, then 1, 2 and 3.
    int errorLines = 0;
    for (const auto& [record, outcome] : cases) {
        FDispatcher.Enqueue(record);
        EXPECT_EQ(FDispatcher.TakeNext(true, false), outcome) << record.toStdString();
        EXPECT_EQ(FDispatcher.QueueLength(), 0);
        if (outcome == TTickOutcome::Rejected)
            ++errorLines;
        const QStringList lines = ErrorLogLines();
        ASSERT_EQ(lines.size(), errorLines) << record.toStdString();
        if (outcome == TTickOutcome::Rejected) {
            // Only the time and the place are compared; the wording after the colon is left open.
            EXPECT_TRUE(
                lines.last().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.MakeList.Timer1Timer:")));
        }
    }
    EXPECT_TRUE(FTarget.Posts.empty());
}

TEST_F(PostDispatcherTest, SwitchedOffEarlyWarningsAreDroppedWhileStrongMotionGoesOn)
{
    FDispatcher.Settings().EEWEnabled = false;
    FDispatcher.Settings().KMMEnabled = true;
    FDispatcher.Enqueue(SampleEewRecord());
    FDispatcher.Enqueue(SampleKmmRecord());
    // The dropped early warning uses a tick of its own and reports Handled. From TakeNext alone it
    // looks like a posted record, which is why the post count is checked next.
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    ASSERT_EQ(FTarget.Posts.size(), 1u);
    EXPECT_EQ(FTarget.Posts[0].text, ExpectedKmmText());
    EXPECT_EQ(FTarget.Posts[0].image, Image());
    // Called directly, PostTweet gives the outcome that TakeNext folds into Handled.
    EXPECT_EQ(FDispatcher.PostTweet(SampleEewRecord()), TRecordOutcome::Dropped);

    FDispatcher.Settings().KMMEnabled = false;
    EXPECT_EQ(FDispatcher.PostTweetKMM(SampleKmmRecord()), TRecordOutcome::Dropped);
    // The sample buttons obey the same switches as real records: with both off, nothing is shown.
    EXPECT_EQ(FDispatcher.SampleKmm(), TRecordOutcome::Dropped);
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Dropped);
    EXPECT_TRUE(FTarget.Samples.isEmpty());
    EXPECT_EQ(FTarget.Posts.size(), 1u);
}

TEST_F(PostDispatcherTest, ConditionsFilterOnlyWhileTheMasterSwitchIsOn)
{
    // Puts a value that is no number into field 10, the magnitude. With the conditions still off
    // it does not matter, and the record is posted.
    const QString noMagnitude = WithField(SampleEewRecord(), 10, QStringLiteral("x"));
    EXPECT_EQ(FDispatcher.PostTweet(noMagnitude), TRecordOutcome::Posted);

    // The leading true is the master switch. From here on an unreadable magnitude fails, and the
    // bound is inclusive: 4.9 is filtered while 5.0 passes.
    FDispatcher.Conditions().Load(TConditionSettings{true, TPopupCondition{false, 10, 7, true, false}, false});
    EXPECT_EQ(FDispatcher.PostTweet(noMagnitude), TRecordOutcome::Filtered);
    EXPECT_EQ(FDispatcher.PostTweet(WithField(SampleEewRecord(), 10, QStringLiteral("4.9"))), TRecordOutcome::Filtered);
    EXPECT_EQ(FDispatcher.PostTweet(WithField(SampleEewRecord(), 10, QStringLiteral("5.0"))), TRecordOutcome::Posted);
    EXPECT_EQ(FTarget.Posts.size(), 2u);
    // Being filtered is no error and leaves no line. Temp.log stays empty too, since it has to be
    // switched on separately.
    EXPECT_TRUE(ReadAppFile(QStringLiteral("Temp.log")).isEmpty());
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(PostDispatcherTest, TempLogGetsTheListThenTheNotANumberEntry)
{
    FDispatcher.Conditions().Load(TConditionSettings{true, TPopupCondition{false, 10, 7, true, false}, false});
    FDispatcher.Conditions().SetTempLogEnabled(true);
    // With only three fields the record has no field 10, so the magnitude cannot be read as a
    // number and the conditions turn it down.
    EXPECT_EQ(FDispatcher.PostTweet(QStringLiteral("0,1,2")), TRecordOutcome::Filtered);

    // Builds the same item list on its own, from the same record, area code and URL, to get the
    // text the dispatcher should have logged.
    TItemValueList list;
    MakeList(QStringLiteral("0,1,2"), list,
             TComposeContext{DefaultAreaCode, QStringLiteral("https://maps.example/?q=LatLon")});
    const QString expected = QStringLiteral("2024/03/01 09:05:03-SList: ") + list.Lines().join(QStringLiteral("\r\n")) +
                             QStringLiteral("\r\n") + QStringLiteral("2024/03/01 09:05:03-マグニチュード:");
    // Compares the complete file, which fixes the order as well: first the list, then the
    // magnitude entry, which ends at its colon because there is no value to print.
    EXPECT_EQ(QString::fromUtf8(ReadAppFile(QStringLiteral("Temp.log"))), expected);
    EXPECT_TRUE(FTarget.Posts.empty());
}

TEST_F(PostDispatcherTest, TempLogThatCannotBeWrittenEndsTheReportWithAnErrorLine)
{
    // A folder with the log's name makes opening the file for writing fail, without relying on
    // access rights.
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("Temp.log")));
    FDispatcher.Conditions().Load(TConditionSettings{true, TPopupCondition{false, 0, 0, true, true}, false});
    FDispatcher.Conditions().SetTempLogEnabled(true);
    // The failure comes back as an outcome of its own, distinct from Filtered. The report is given
    // up at that point, so nothing reaches the target.
    EXPECT_EQ(FDispatcher.PostTweet(SampleEewRecord()), TRecordOutcome::Failed);
    EXPECT_TRUE(FTarget.Posts.empty());
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines().first().startsWith(QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:")));
}

TEST_F(PostDispatcherTest, ClientFailureIsLoggedAndTheRecordIsGone)
{
    FTarget.FailPosting = true;
    FDispatcher.Enqueue(SampleEewRecord());
    // The tick reports Handled even though the client threw. The record has already left the queue
    // and is not tried again.
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    EXPECT_EQ(FDispatcher.QueueLength(), 0);
    EXPECT_EQ(ErrorLogLines(), QStringList{QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:client gone")});
}

TEST_F(PostDispatcherTest, CancellationAndEmptyTexts)
{
    // A 3 in field 0 marks a cancellation. Its text is fixed and it carries no picture, whatever
    // else the record holds.
    EXPECT_EQ(FDispatcher.PostTweet(WithField(SampleEewRecord(), 0, QStringLiteral("3"))), TRecordOutcome::Posted);
    ASSERT_EQ(FTarget.Posts.size(), 1u);
    EXPECT_EQ(FTarget.Posts[0].text, QStringLiteral("【キャンセル】"));
    EXPECT_TRUE(FTarget.Posts[0].image.isEmpty());

    // The brackets hold literal text, here none, and the second item supplies only the picture. A
    // picture without text is not enough for a post.
    FDispatcher.Settings().EewTemplate = {QStringLiteral("[]"), QStringLiteral("メイン画像URL")};
    FDispatcher.Settings().KMMEnabled = true;
    FDispatcher.Settings().KmmTemplate = {QStringLiteral("不明")};
    EXPECT_EQ(FDispatcher.PostTweet(SampleEewRecord()), TRecordOutcome::Empty);
    // The strong-motion path reports its empty text under the same PostTweet label, so the loop
    // below can check both lines alike.
    EXPECT_EQ(FDispatcher.PostTweetKMM(SampleKmmRecord()), TRecordOutcome::Empty);
    EXPECT_EQ(FTarget.Posts.size(), 1u);
    // Each record taken and not posted leaves one error line saying why.
    const QStringList errors = ErrorLogLines();
    ASSERT_EQ(errors.size(), 2);
    for (const QString& line : errors)
        EXPECT_TRUE(line.contains(QStringLiteral("TOptionsForm.PostTweet")) &&
                    line.contains(QStringLiteral("The template gave an empty text; nothing was posted")))
            << line.toStdString();
}

TEST_F(PostDispatcherTest, StrongMotionLogOnlyWritesTheMemo)
{
    FDispatcher.Settings().KMMEnabled = true;
    FDispatcher.Settings().KMMLogOnly = true;
    FDispatcher.Enqueue(SampleKmmRecord());
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    // The memo gets the text, a line break and the picture's path in one entry. The target's
    // PostTweet is not called.
    EXPECT_EQ(FTarget.Memo, QStringList{ExpectedKmmText() + QStringLiteral("\r\n") + Image()});
    EXPECT_TRUE(FTarget.Posts.empty());
}

TEST_F(PostDispatcherTest, SamplesShowTextAndImageAndPostNothing)
{
    FDispatcher.Settings().KMMEnabled = true;
    // Log-only applies to real records. The strong-motion sample is still shown, and the memo has
    // to stay empty.
    FDispatcher.Settings().KMMLogOnly = true;
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Sample);
    EXPECT_EQ(FDispatcher.SampleKmm(), TRecordOutcome::Sample);
    // Sample mode ends with the sample. If it stayed on, the next real record could be treated as
    // one.
    EXPECT_FALSE(FDispatcher.TestOut());
    EXPECT_EQ(FTarget.Samples, (QStringList{ExpectedEewText() + QStringLiteral("\r\n") + Image(),
                                            ExpectedKmmText() + QStringLiteral("\r\n") + Image()}));
    EXPECT_TRUE(FTarget.Memo.isEmpty());
    EXPECT_TRUE(FTarget.Posts.empty());

    // Without an image item the sample still ends with the line break.
    FDispatcher.Settings().EewTemplate = {QStringLiteral("報番号")};
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Sample);
    EXPECT_EQ(FTarget.Samples.last(), QStringLiteral("第7報\r\n"));

    // The sample record has to pass the conditions in force.
    FDispatcher.Conditions().Load(TConditionSettings{true, TPopupCondition{true, 10, 7, false, true}, false});
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Filtered);
    // The three are the two default samples and the one with the short template. The filtered call
    // added none.
    EXPECT_EQ(FTarget.Samples.size(), 3);
    // Sample mode has to be left on the filtered path as well, not only after a sample was shown.
    EXPECT_FALSE(FDispatcher.TestOut());
}

TEST_F(PostDispatcherTest, ARecordArrivingWhileASampleIsShownIsPostedAtOnce)
{
    FDispatcher.Settings().KMMEnabled = true;
    // Pointers to members let one body check both sample functions, as each of them can be
    // interrupted by a tick.
    const std::pair<const char*, TRecordOutcome (TPostDispatcher::*)()> samples[] = {
        {"EEW", &TPostDispatcher::SampleEew},
        {"KMM", &TPostDispatcher::SampleKmm},
    };
    for (const auto& [name, sample] : samples) {
        SCOPED_TRACE(name);
        // Target and dispatcher live on between the two rounds, so what the first one recorded has
        // to go before the counts are checked again.
        FTarget.Samples.clear();
        FTarget.Posts.clear();
        FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("3")));
        std::vector<TTickOutcome> ticks;
        std::vector<bool> sampleModeAfterTick;
        // Runs inside ShowSample and so enters the dispatcher a second time while the sample call
        // is still on the stack.
        FTarget.WhileShowing = [&] {
            ticks.push_back(FDispatcher.TakeNext(true, false));
            sampleModeAfterTick.push_back(FDispatcher.TestOut());
        };

        // The outcome must be that of the sample itself, not that of the record posted in the
        // middle of it.
        EXPECT_EQ((FDispatcher.*sample)(), TRecordOutcome::Sample);
        EXPECT_EQ(ticks, std::vector<TTickOutcome>{TTickOutcome::Handled});
        EXPECT_EQ(sampleModeAfterTick, std::vector<bool>{true}); // the sample run itself goes on as one
        EXPECT_EQ(FTarget.Samples.size(), 1);
        ASSERT_EQ(FTarget.Posts.size(), 1u);
        // Report 3 is the queued record; the sample would read 第7報. The record was therefore
        // really posted and not mistaken for a sample.
        EXPECT_TRUE(FTarget.Posts[0].text.contains(QStringLiteral("第3報(終)")));
        EXPECT_FALSE(FDispatcher.TestOut());
        // The callback holds references to the two vectors of this round. It is removed before
        // they go out of scope.
        FTarget.WhileShowing = nullptr;
    }
}

TEST_F(PostDispatcherTest, AnOverlongTextIsCutAtALineBreakAndStillPostedWithItsPicture)
{
    // 19 + 6 x (2 + 40) = 271 weighted before the last line break, 300 in all.
    const QString line = QStringLiteral("[%1]").arg(QString(20, u'揺'));
    // The outer brackets mark literal text and the inner pair is part of it, so the heading reads
    // [緊急地震速報]. With 第1報 it weighs 19: six wide characters at 2, two brackets at 1, and 5 for the
    // report number.
    QString body = QStringLiteral("[[緊急地震速報]],報番号,");
    for (int i = 0; i < 6; ++i)
        body += QStringLiteral("<改行>,") + line + u',';
    body += QStringLiteral("<改行>,[あああああああああああああx],メイン画像URL,");
    FDispatcher.Settings().EewTemplate = LoadTemplate(body);
    // Builds what should be left after the cut: the heading, the six full lines, and an ellipsis
    // in place of the last line and its break.
    const auto keptText = [](int report) {
        QString text = QStringLiteral("[緊急地震速報]第%1報").arg(report);
        for (int i = 0; i < 6; ++i)
            text += QStringLiteral("\r\n") + QString(20, u'揺');
        return text + u'…';
    };

    EXPECT_EQ(FDispatcher.PostTweet(WithField(SampleEewRecord(), 2, QStringLiteral("1"))), TRecordOutcome::Posted);
    ASSERT_EQ(FTarget.Posts.size(), 1u);
    EXPECT_EQ(FTarget.Posts[0].text, keptText(1));
    // 271 up to the last line break that fits, plus 2 for the ellipsis.
    EXPECT_EQ(WeightedLength(FTarget.Posts[0].text), 273);
    EXPECT_EQ(FTarget.Posts[0].image, Image());
    // The whole file is compared, so this is also a check that the cut is logged exactly once.
    EXPECT_EQ(
        QString::fromUtf8(ReadAppFile(QStringLiteral("TremlarkInfo.log"))),
        QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:The text weighed 300 and was cut to 273 to fit "
                       "the limit of 280\r\n"));

    // The sample shows it as it would go out, and logs nothing.
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Sample);
    EXPECT_EQ(FTarget.Samples, QStringList{keptText(7) + QStringLiteral("\r\n") + Image()});
    EXPECT_EQ(ReadAppFile(QStringLiteral("TremlarkInfo.log")).count('\n'), 1);

    // A text of exactly the limit goes out as composed, with no log line.
    FDispatcher.Settings().EewTemplate = LoadTemplate(QStringLiteral("報番号,[%1x],").arg(QString(137, u'あ')));
    EXPECT_EQ(FDispatcher.PostTweet(WithField(SampleEewRecord(), 2, QStringLiteral("2"))), TRecordOutcome::Posted);
    EXPECT_EQ(FTarget.Posts.back().text, QStringLiteral("第2報%1x").arg(QString(137, u'あ')));
    EXPECT_EQ(ReadAppFile(QStringLiteral("TremlarkInfo.log")).count('\n'), 1);
}

TEST_F(PostDispatcherTest, ResultAndMemoLines)
{
    PostTweetResult(QStringLiteral("{\"data\":{\"id\":\"1\"}}"));
    EXPECT_EQ(ReadAppFile(QStringLiteral("TremlarkInfo.log")),
              QByteArray("2024/03/01 09:05:03-TwitterResult:{\"data\":{\"id\":\"1\"}}\r\n"));
    // The clock is moved on by four seconds to show that each line takes the time at which it is
    // written.
    SetNow(Local(2024, 3, 1, 9, 5, 7));
    EXPECT_EQ(OutputMemoLine(QStringLiteral("Received")), QStringLiteral("2024/03/01 09:05:07 - Received"));
}

} // namespace

namespace {

// A warning record of earthquake `quake`, report `serial`.
QString ReportOf(const QString& quake, int serial)
{
    // Field 1 is the earthquake and field 2 the report number. Later tests change field 3 (final
    // report), field 10 (magnitude) and field 17 (warned areas), so the positions must not shift.
    // The ids passed in are plain digits; a percent marker in one would be filled by the second
    // arg call.
    return QStringLiteral("0,%1,%2,0,20140413181702,20140413224802,20140413224902,福島県沖,289,37.30N 141.20E,5.1,60,"
                          "1.8,3,80.5,153.2,0,123456789,正常,,98")
        .arg(quake)
        .arg(serial);
}

TEST_F(PostDispatcherTest, ReportsOfOneEarthquakeAnswerItsLatestTweetOnlyWhenAsked)
{
    const QString a = QStringLiteral("20140413181612"), b = QStringLiteral("20140413190000");
    // Each post "ends" with the tweet id the service would give it.
    auto post = [&](const QString& record, const QString& tweetId) {
        EXPECT_EQ(FDispatcher.PostTweet(record), TRecordOutcome::Posted);
        // The tweet id is known only once the post has ended, so this call has to come before the
        // next report is posted. An empty id stands for a failed post.
        FDispatcher.PostEnded(!tweetId.isEmpty(), tweetId);
        return FTarget.Posts.back().inReplyTo;
    };
    EXPECT_EQ(post(ReportOf(a, 1), QStringLiteral("101")), QString()); // off: tweets stand alone
    FDispatcher.Settings().ReplyThread = true;
    // Report 1 went out with threading off, yet its id was kept, so turning the switch on
    // continues the chain.
    EXPECT_EQ(post(ReportOf(a, 2), QStringLiteral("102")), QStringLiteral("101"));
    EXPECT_EQ(post(ReportOf(b, 1), QStringLiteral("201")), QString()); // another quake: its own chain
    EXPECT_EQ(post(ReportOf(a, 3), QString()), QStringLiteral("102")); // not taken by the service
    // Report 3 did not get through and left the chain alone, so report 4 answers 102 as well.
    EXPECT_EQ(post(ReportOf(a, 4), QStringLiteral("104")), QStringLiteral("102"));
    // The reports of the other earthquake in between did not disturb this chain.
    EXPECT_EQ(post(ReportOf(b, 2), QStringLiteral("202")), QStringLiteral("201"));
    // Strong-motion detections never answer a warning.
    FDispatcher.Settings().KMMEnabled = true;
    EXPECT_EQ(FDispatcher.PostTweetKMM(SampleKmmRecord()), TRecordOutcome::Posted);
    EXPECT_EQ(FTarget.Posts.back().inReplyTo, QString());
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
        // "none" means that the earthquake is not held at all, which keeps it apart from one held
        // with an empty tweet id.
        return latest ? latest->TweetId : QStringLiteral("none");
    };
    TPostedQuakes quakes;
    // Seventeen earthquakes for sixteen places: the last one pushes out number 0.
    for (int quake = 0; quake < 17; ++quake)
        quakes.Posted(facts(quake, 1), QStringLiteral("t%1").arg(quake));
    EXPECT_EQ(tweetOf(quakes, 0), QStringLiteral("none")); // the oldest went
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1"));
    quakes.Posted(facts(1, 2), QStringLiteral("t1b")); // now the most recent
    quakes.Posted(facts(17, 1), QStringLiteral("t17"));
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1b"));
    EXPECT_EQ(quakes.Latest(QStringLiteral("1"))->Facts.Serial, QStringLiteral("第2報"));
    // Number 2 went when 17 came in, as the second report had moved number 1 to the recent end. If
    // age went by first arrival, number 1 would have gone instead.
    EXPECT_EQ(tweetOf(quakes, 2), QStringLiteral("none"));
    // Taken without an answer naming it: the report is the latest, its tweet still the one before.
    quakes.Posted(facts(1, 3), QString());
    EXPECT_EQ(quakes.Latest(QStringLiteral("1"))->Facts.Serial, QStringLiteral("第3報"));
    EXPECT_EQ(tweetOf(quakes, 1), QStringLiteral("t1b"));
}

} // namespace

namespace {

TEST_F(PostDispatcherTest, FollowUpsTheQuotaCannotSpareOrThatChangeNothingAreHeldBackEachWithOneLine)
{
    const QString quake = QStringLiteral("20140413181612");
    const qint64 now = FNow.toSecsSinceEpoch();
    // Reads the file afresh at each call. Lines end in CR LF and are split at the LF, which is why
    // the expected lines below end in \r.
    auto heldLines = [&] { return QString::fromUtf8(ReadAppFile(QStringLiteral("TremlarkInfo.log"))).split(u'\n'); };
    auto post = [&](const QString& record) {
        const TRecordOutcome outcome = FDispatcher.PostTweet(record);
        // Only a record that was posted has a post to end; a held-back one never reached the
        // target.
        if (outcome == TRecordOutcome::Posted)
            FDispatcher.PostEnded(true, QStringLiteral("1"));
        return outcome;
    };
    // Three left of the app's 17: within the reserve of a fifth.
    wrenpost::TRateLimits limits;
    // A fifth of 17 is 3.4, which the log line gives as a reserve of 3. Three posts left are
    // therefore already inside the reserve.
    limits.App24h = {17, 3, now + 3600};
    FDispatcher.Ledger().Take(201, limits, true, now);
    EXPECT_EQ(post(ReportOf(quake, 1)), TRecordOutcome::Posted); // the first
    // Differs from report 1 only in its number, so it is not worth one of the last posts.
    EXPECT_EQ(post(ReportOf(quake, 2)), TRecordOutcome::HeldBack);
    EXPECT_EQ(post(WithField(ReportOf(quake, 3), 17, QString())), TRecordOutcome::Posted); // warning withdrawn
    FDispatcher.Settings().KMMEnabled = true;
    // A detection gets no exemption here, although it is the first strong-motion record of the
    // test.
    EXPECT_EQ(FDispatcher.PostTweetKMM(SampleKmmRecord()), TRecordOutcome::HeldBack);
    EXPECT_EQ(FDispatcher.SampleEew(), TRecordOutcome::Sample); // the sample button spends nothing
    EXPECT_EQ(post(WithField(ReportOf(quake, 4), 3, QStringLiteral("1"))), TRecordOutcome::Posted); // final
    EXPECT_EQ(FTarget.Posts.size(), 3u);
    const QString reset = FNow.addSecs(3600).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    // Both held-back lines name 3 posts left, although report 3 went out between them: the number
    // is the one last given to the ledger, not one counted down here.
    const QString reserve =
        QStringLiteral(": 3 posts left in the app's 24-hour window, within the reserve of 3 kept for "
                       "essential reports; it resets at ") +
        reset;
    EXPECT_EQ(
        heldLines().filter(QStringLiteral("Held back")),
        (QStringList{QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:Held back earthquake %1 第2報%2\r")
                         .arg(quake, reserve),
                     QStringLiteral("2024/03/01 09:05:03-TOptionsForm.PostTweet:Held back detection "
                                    "20140417210548 第1報%1\r")
                         .arg(reserve)}));

    // Nothing left: even the first report of another earthquake waits, and says until when.
    limits.App24h = {17, 0, now + 3600};
    // With nothing left the reserve no longer matters, and the exemption for a first report ends
    // too.
    FDispatcher.Ledger().Take(429, limits, false, now);
    EXPECT_EQ(post(ReportOf(QStringLiteral("20140413190000"), 1)), TRecordOutcome::HeldBack);
    EXPECT_TRUE(
        heldLines()
            .filter(QStringLiteral("Held back"))
            .last()
            .endsWith(
                QStringLiteral(
                    "Held back earthquake 20140413190000 第1報: nothing left in the app's 24-hour window; it resets "
                    "at %1\r")
                    .arg(reset)));
}

TEST_F(PostDispatcherTest, SignificantFollowUpsOnlyPostsExactlyTheReportsThatChangeSomething)
{
    // The ledger is given no limits in this test, so what is held back is held for lack of change
    // and not for quota.
    FDispatcher.Settings().SignificantOnly = true;
    const QString quake = QStringLiteral("20140413181612");
    // Report n of one earthquake: magnitude 5.1 until 5, then 5.7; 3 areas warned from 4; final at 7.
    auto report = [&](int n) {
        QString record = ReportOf(quake, n);
        record = WithField(record, 17, n >= 4 ? QStringLiteral("123456789") : QString());
        record = WithField(record, 10, n >= 5 ? QStringLiteral("5.7") : QStringLiteral("5.1"));
        return WithField(record, 3, n == 7 ? QStringLiteral("1") : QStringLiteral("0"));
    };
    QList<int> posted;
    for (int n = 1; n <= 7; ++n)
        if (FDispatcher.PostTweet(report(n)) == TRecordOutcome::Posted) {
            posted << n;
            // Makes this report the one that later reports are compared with. That is why report 2
            // is measured against 1, but report 6 against 5.
            FDispatcher.PostEnded(true, QStringLiteral("%1").arg(n));
        }
    // 1 is the first, 4 adds the warned areas, 5 raises the magnitude and 7 is final. Reports 2, 3
    // and 6 repeat what was last posted and leave the three lines checked below.
    EXPECT_EQ(posted, (QList<int>{1, 4, 5, 7}));
    const QStringList held =
        QString::fromUtf8(ReadAppFile(QStringLiteral("TremlarkInfo.log"))).split(u'\n').filter(QStringLiteral("Held"));
    ASSERT_EQ(held.size(), 3);
    EXPECT_TRUE(held[0].endsWith(QStringLiteral("Held back earthquake %1 第2報: nothing changed since 第1報, the last "
                                                "report posted\r")
                                     .arg(quake)));
    EXPECT_TRUE(held[2].contains(QStringLiteral("第6報: nothing changed since 第5報")));
}

} // namespace

namespace {

// The journal follows each record from the queue to its outcome, and what an earlier run sent goes
// again exactly as it was sent.
TEST_F(PostDispatcherTest, TheJournalKeepsARecordOpenUntilItsOutcomeAndResendsWhatWasSent)
{
    const QString path = Folder() + QStringLiteral("/journal.jsonl");
    TRecordJournal journal;
    journal.Open(path);
    FDispatcher.SetJournal(&journal);
    // Needed for the picture description to be passed to X; the checks on altText below depend on
    // it.
    FDispatcher.Settings().XAltText = true;
    const QString posted = WithField(SampleEewRecord(), 2, QStringLiteral("1"));
    const QString ignored = QStringLiteral("7,ignored");
    FDispatcher.Enqueue(posted, journal.Taken(posted, 1, 1));
    FDispatcher.Enqueue(ignored, journal.Taken(ignored, 2, 2));
    // Brings both entries to the file, which a second journal object opens below while this one
    // still exists.
    journal.Sync();

    ASSERT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    ASSERT_EQ(FTarget.Posts.size(), 1u);
    EXPECT_FALSE(FTarget.Posts[0].earlierAttempt);
    // Handed to the service and not answered: open, with what was sent. A crash now leaves this.
    TRecordJournal crashed;
    const QList<TJournalEntry> left = crashed.Open(path);
    // The second entry is the ignored record: it is still in the queue, so no outcome has closed
    // it.
    ASSERT_EQ(left.size(), 2);
    // No Sync follows the tick, so the attempt and the text sent must have reached the file as
    // part of taking the record.
    EXPECT_TRUE(left[0].Attempted);
    EXPECT_EQ(left[0].Sent.Text, FTarget.Posts[0].text);
    EXPECT_EQ(left[0].Sent.ImagePath, FTarget.Posts[0].image);
    EXPECT_EQ(FTarget.Posts[0].altText, QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));
    EXPECT_EQ(left[0].Sent.AltText, FTarget.Posts[0].altText);

    // The next run sends it again as it was, even after the clock moved on, and finishes it with
    // its answer; the ignored record needs no answer.
    SetNow(FNow.addSecs(60));
    RecordingTarget again;
    TPostDispatcher next(again);
    next.SetJournal(&crashed);
    // Entries are resumed in file order, so the one already sent comes up first again.
    for (const TJournalEntry& entry : left)
        next.Resume(entry);
    ASSERT_EQ(next.TakeNext(true, false), TTickOutcome::Handled);
    ASSERT_EQ(again.Posts.size(), 1u);
    EXPECT_TRUE(again.Posts[0].earlierAttempt);
    // The text holds the time it was composed. Composing it again a minute later would give
    // 09:06:03 in place of 09:05:03, so equality shows that the stored text was used.
    EXPECT_EQ(again.Posts[0].text, FTarget.Posts[0].text);
    EXPECT_EQ(again.Posts[0].altText, FTarget.Posts[0].altText);
    // Handing the post over closes nothing; its entry waits for the answer given next.
    EXPECT_EQ(crashed.OpenEntries(), 2);
    next.PostEnded(true, QStringLiteral("42"));
    EXPECT_EQ(crashed.OpenEntries(), 1);
    EXPECT_EQ(next.TakeNext(true, false), TTickOutcome::Ignored);
    EXPECT_EQ(crashed.OpenEntries(), 0);

    // A post the program's end cut short stays open for the next run.
    const QString cut = WithField(SampleEewRecord(), 2, QStringLiteral("2"));
    next.Enqueue(cut, crashed.Taken(cut, 3, 3));
    ASSERT_EQ(next.TakeNext(true, false), TTickOutcome::Handled);
    // Ends the post without an answer. Unlike PostEnded it leaves the journal entry open, so the
    // count stays at 1.
    next.PostAbandoned();
    EXPECT_EQ(crashed.OpenEntries(), 1);
}

} // namespace

namespace {

// What another network is offered, as it is offered.
class OfferedPosts : public IDestination
{
public:
    QString Name() const override { return QStringLiteral("Other"); }
    // Keeps each post in order of arrival, so that the tests can match it to the record queued.
    void Offer(TDestinationPost post) override { Posts.push_back(std::move(post)); }
    void Close(bool) override {}
    std::vector<TDestinationPost> Posts;
};

// Other networks get each record as it is queued, whatever X is doing, with the same switches,
// conditions and templates; X's own switch and quota concern X alone.
TEST_F(PostDispatcherTest, OtherNetworksAreOfferedEachRecordAsItIsQueued)
{
    OfferedPosts other;
    // The dispatcher is given the address only, so the object has to outlive the Enqueue calls
    // below.
    FDispatcher.SetOtherDestinations({&other});
    FDispatcher.Settings().KMMEnabled = true;
    FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("3")));
    FDispatcher.Enqueue(SampleKmmRecord());
    // A record type without an action is offered to nobody, so the count stays at two.
    FDispatcher.Enqueue(QStringLiteral("7,ignored"));
    ASSERT_EQ(other.Posts.size(), 2u); // before X took anything
    EXPECT_TRUE(FTarget.Posts.empty());
    EXPECT_EQ(other.Posts[0].Report, QStringLiteral("earthquake 20140413181612 第3報"));
    EXPECT_TRUE(other.Posts[0].Text.contains(QStringLiteral("福島県沖")));
    EXPECT_EQ(other.Posts[0].AltText, QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));
    ASSERT_TRUE(other.Posts[0].Facts.has_value());
    // The facts describe an earthquake report; a strong-motion detection comes without them.
    EXPECT_FALSE(other.Posts[1].Facts.has_value());
    EXPECT_TRUE(other.Posts[1].AltText.startsWith(QStringLiteral("揺れの検出地図：推定震度2.5")));

    // Each tick takes one record, the ignored one included. Passing false for a post in flight
    // lets the queue empty without PostEnded calls.
    while (FDispatcher.QueueLength() > 0)
        FDispatcher.TakeNext(true, false);
    EXPECT_EQ(FTarget.Posts.size(), 2u);

    // X turned off: the record still reaches the others, and X drops it.
    FDispatcher.Settings().XEnabled = false;
    FDispatcher.Enqueue(WithField(SampleEewRecord(), 2, QStringLiteral("4")));
    EXPECT_EQ(other.Posts.size(), 3u);
    // X drops the record but the tick still counts as Handled, and the number of posts stays at
    // two.
    EXPECT_EQ(FDispatcher.TakeNext(true, false), TTickOutcome::Handled);
    EXPECT_EQ(FTarget.Posts.size(), 2u);

    // The tab's own switch and the log-only switch hold for every network.
    FDispatcher.Settings().EEWEnabled = false;
    FDispatcher.Settings().KMMLogOnly = true;
    FDispatcher.Enqueue(SampleEewRecord());
    FDispatcher.Enqueue(SampleKmmRecord());
    // Neither record is offered: the early warning is switched off, and the strong-motion record
    // is only logged.
    EXPECT_EQ(other.Posts.size(), 3u);
}

} // namespace

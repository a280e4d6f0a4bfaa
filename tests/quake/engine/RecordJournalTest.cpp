// The journal of records taken and not finished, on a real folder, across "runs" (new objects).
#include "QuakeTestSupport.h"

#include "quake/engine/RecordJournal.h"

#include <QDir>
#include <QFile>

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

class RecordJournalTest : public QuakeTest
{
protected:
    QString Path() const { return Folder() + QStringLiteral("/journal.jsonl"); }
    void WriteJournal(const QByteArray& bytes) const
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QStringList Records(const QList<TJournalEntry>& entries)
    {
        QStringList records;
        for (const TJournalEntry& entry : entries)
            records << entry.Record;
        return records;
    }
};

TEST_F(RecordJournalTest, ANewRunFindsWhatTheLastLeftOpenInOrderWithWhatWasSent)
{
    {
        TRecordJournal journal;
        EXPECT_TRUE(journal.Open(Path()).isEmpty());
        const qint64 first = journal.Taken(QStringLiteral("0,A,1"), 1000, 1);
        const qint64 second = journal.Taken(QStringLiteral("0,A,2"), 2000, 2);
        const qint64 third = journal.Taken(QStringLiteral("5,B,1"), 3000, 4);
        journal.Attempted(first, {QStringLiteral("text, with \"quotes\"\r\n改行"), QStringLiteral("/m/a.png"),
                                  QStringLiteral("123"), QStringLiteral("震央地図：福島県沖")});
        journal.Done(second);
        EXPECT_EQ(journal.OpenEntries(), 2);
        static_cast<void>(third);
    } // killed here: nothing more is written

    TRecordJournal next;
    const QList<TJournalEntry> left = next.Open(Path());
    ASSERT_EQ(Records(left), (QStringList{QStringLiteral("0,A,1"), QStringLiteral("5,B,1")}));
    EXPECT_TRUE(left[0].Attempted);
    EXPECT_EQ(left[0].Sent.Text, QStringLiteral("text, with \"quotes\"\r\n改行"));
    EXPECT_EQ(left[0].Sent.ImagePath, QStringLiteral("/m/a.png"));
    EXPECT_EQ(left[0].Sent.InReplyTo, QStringLiteral("123"));
    EXPECT_EQ(left[0].Sent.AltText, QStringLiteral("震央地図：福島県沖"));
    EXPECT_EQ(left[0].TakenAtMs, 1000);
    EXPECT_FALSE(left[1].Attempted);
    EXPECT_EQ(next.ListRead().Position, 4);
    EXPECT_EQ(next.ListRead().LastText, QStringLiteral("5,B,1"));
    // New entries never reuse an open entry's id.
    const qint64 fresh = next.Taken(QStringLiteral("0,C,1"), 4000, 5);
    EXPECT_GT(fresh, left[1].Id);
    next.Done(left[0].Id);
    next.Done(left[1].Id);
    next.Done(fresh);
    EXPECT_FALSE(QFile(Path()).exists() && ReadAppFile(QStringLiteral("journal.jsonl")).contains("taken"))
        << "nothing open: the journal keeps the list's mark alone";

    // The mark outlives the entries, and a cleared list starts it again.
    TRecordJournal third;
    EXPECT_TRUE(third.Open(Path()).isEmpty());
    EXPECT_EQ(third.ListRead().Position, 5);
    EXPECT_EQ(third.ListRead().LastText, QStringLiteral("0,C,1"));
    third.ListCleared();
    TRecordJournal fourth;
    fourth.Open(Path());
    EXPECT_EQ(fourth.ListRead().Position, 0);
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

TEST_F(RecordJournalTest, ATornLastLineIsSkippedAndADamagedJournalIsSetAsideWithoutLosingWhatItShows)
{
    WriteJournal("{\"taken\":1,\"at\":5,\"record\":\"0,A,1\"}\n{\"taken\":2,\"at\":6,\"rec");
    TRecordJournal torn;
    EXPECT_EQ(Records(torn.Open(Path())), QStringList{QStringLiteral("0,A,1")});
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << "a torn end is what a crash leaves, not damage";

    WriteJournal(
        "{\"taken\":1,\"at\":5,\"record\":\"0,A,1\"}\n\x01garbage\n{\"taken\":2,\"at\":6,\"record\":\"0,A,2\"}\n"
        "{\"done\":1}\n");
    TRecordJournal damaged;
    EXPECT_EQ(Records(damaged.Open(Path())), QStringList{QStringLiteral("0,A,2")});
    ASSERT_EQ(ErrorLogLines().size(), 1);
    EXPECT_TRUE(ErrorLogLines()[0].contains(QStringLiteral("TRecordJournal.Open:The journal is damaged (line 2")))
        << ErrorLogLines()[0].toStdString();
    const QStringList aside = QDir(Folder()).entryList({QStringLiteral("journal.jsonl.damaged-*")});
    EXPECT_EQ(aside.size(), 1);
    // The journal goes on, rewritten with what was still open.
    TRecordJournal after;
    EXPECT_EQ(Records(after.Open(Path())), QStringList{QStringLiteral("0,A,2")});
}

TEST_F(RecordJournalTest, ItsSizeStaysBoundedWhileRecordsStayOpen)
{
    TRecordJournal journal;
    journal.Open(Path());
    const qint64 kept = journal.Taken(QStringLiteral("0,KEPT,1"), 1, 1);
    const QString record = QStringLiteral("0,") + QString(200, u'x');
    for (int i = 0; i < 1500; ++i) {
        const qint64 id = journal.Taken(record, i, i + 2);
        journal.Attempted(id, {record, {}, {}, {}});
        journal.Done(id);
    }
    EXPECT_LE(QFile(Path()).size(), TRecordJournal::CompactBytes + 2048);
    TRecordJournal next;
    const QList<TJournalEntry> left = next.Open(Path());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Id, kept);
}

// A record stays open until X and every other network are finished with it; each network's steps
// survive the rewrite every run starts with.
TEST_F(RecordJournalTest, ARecordStaysOpenUntilEveryNetworkIsFinishedWithIt)
{
    const QStringList both{QStringLiteral("Misskey"), QStringLiteral("Bsky")};
    qint64 xFirst = 0, othersFirst = 0, forgotten = 0;
    {
        TRecordJournal journal;
        journal.Open(Path());
        xFirst = journal.Taken(QStringLiteral("0,A,1"), 1, 1, both);
        othersFirst = journal.Taken(QStringLiteral("0,A,2"), 2, 2, both);
        forgotten = journal.Taken(QStringLiteral("0,A,3"), 3, 3, both);
        journal.Attempted(xFirst, {QStringLiteral("t1"), {}, {}, {}});
        journal.Done(xFirst);
        journal.AttemptedFor(
            xFirst, QStringLiteral("Misskey"),
            {QStringLiteral("note"), QStringLiteral("/m/a.png"), QStringLiteral("9abc"), QStringLiteral("地図")});
        journal.DoneFor(othersFirst, QStringLiteral("Misskey"));
        journal.DoneFor(othersFirst, QStringLiteral("Bsky"));
        journal.Forget(forgotten);
        journal.DoneFor(xFirst, QStringLiteral("Nobody")); // a network it was not taken for changes nothing
    }
    for (int run = 0; run < 2; ++run) { // the second reads what the first one's rewrite left
        SCOPED_TRACE(run);
        TRecordJournal next;
        const QList<TJournalEntry> left = next.Open(Path());
        ASSERT_EQ(Records(left), (QStringList{QStringLiteral("0,A,1"), QStringLiteral("0,A,2")}));
        EXPECT_TRUE(left[0].XDone);
        EXPECT_EQ(left[0].Others, both);
        ASSERT_EQ(left[0].OthersSent.keys(), QStringList{QStringLiteral("Misskey")});
        const TSentTweet sent = left[0].OthersSent.value(QStringLiteral("Misskey"));
        EXPECT_EQ(sent.Text, QStringLiteral("note"));
        EXPECT_EQ(sent.ImagePath, QStringLiteral("/m/a.png"));
        EXPECT_EQ(sent.InReplyTo, QStringLiteral("9abc"));
        EXPECT_EQ(sent.AltText, QStringLiteral("地図"));
        EXPECT_FALSE(left[1].XDone);
        EXPECT_TRUE(left[1].Others.isEmpty());
    }
    TRecordJournal last;
    last.Open(Path());
    last.DoneFor(xFirst, QStringLiteral("Misskey"));
    EXPECT_EQ(last.OpenEntries(), 2);
    last.DoneFor(xFirst, QStringLiteral("Bsky"));
    last.Done(othersFirst);
    EXPECT_EQ(last.OpenEntries(), 0);
    TRecordJournal after;
    EXPECT_TRUE(after.Open(Path()).isEmpty());
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

// The bridge's mark: the highest message id handled, on the disk with the record it brought or
// alone, never moved back, read whole however large, and kept by every rewrite.
TEST_F(RecordJournalTest, TheBridgesMarkIsKeptWithItsRecordAndByTheRewrite)
{
    constexpr qint64 first = 1765000000000000LL + 1; // as the bridge numbers: milliseconds times 1000
    {
        TRecordJournal journal;
        journal.Open(Path());
        EXPECT_EQ(journal.BridgeMark(), 0);
        journal.BridgeHandled(first); // a picture
        journal.Taken(QStringLiteral("0,A,1"), 1, 0, {}, first + 1);
        journal.BridgeHandled(first); // never moved back
        EXPECT_EQ(journal.BridgeMark(), first + 1);
        journal.Sync();
    } // killed here
    const QByteArray lines = ReadAppFile(QStringLiteral("journal.jsonl"));
    EXPECT_TRUE(lines.contains("\"bridge\":1765000000000002")) << lines.toStdString();
    {
        TRecordJournal next;
        ASSERT_EQ(Records(next.Open(Path())), QStringList{QStringLiteral("0,A,1")});
        EXPECT_EQ(next.BridgeMark(), first + 1);
        EXPECT_EQ(next.ListRead().Position, 0) << "the list's mark is the receiver's only";
        next.BridgeHandled(first + 2); // a peer message, not synced: lost with a crash
    }
    {
        TRecordJournal third;
        const QList<TJournalEntry> left = third.Open(Path());
        EXPECT_EQ(third.BridgeMark(), first + 1);
        third.BridgeHandled(first + 3);
        third.Sync();
        third.Done(left[0].Id); // nothing open: the rewrite keeps the marks alone
        EXPECT_FALSE(ReadAppFile(QStringLiteral("journal.jsonl")).contains("taken"));
    }
    TRecordJournal last;
    EXPECT_TRUE(last.Open(Path()).isEmpty());
    EXPECT_EQ(last.BridgeMark(), first + 3);
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

} // namespace

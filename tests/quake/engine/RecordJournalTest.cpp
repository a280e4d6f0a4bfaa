// The journal of records taken and not finished, on a real folder, across "runs" (new objects).
#include "QuakeTestSupport.h"

#include "quake/engine/RecordJournal.h"

#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <thread>
#include <vector>

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

class RecordJournalTest : public QuakeTest
{
protected:
    const QStringList X{XNetwork};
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
        const qint64 first = journal.Taken(QStringLiteral("0,A,1"), 1000, 1, X);
        const qint64 second = journal.Taken(QStringLiteral("0,A,2"), 2000, 2, X);
        const qint64 third = journal.Taken(QStringLiteral("5,B,1"), 3000, 3, X);
        // Taken for no network: finished at once, and still the list's mark.
        journal.Taken(QStringLiteral("7,C,1"), 3500, 4, {});
        journal.Attempted(first, XNetwork,
                          {QStringLiteral("text, with \"quotes\"\r\n改行"), QStringLiteral("/m/a.png"),
                           QStringLiteral("123"), QStringLiteral("震央地図：福島県沖")});
        journal.Done(second, XNetwork);
        EXPECT_EQ(journal.OpenEntries(), 2);
        static_cast<void>(third);
    } // killed here: nothing more is written

    TRecordJournal next;
    const QList<TJournalEntry> left = next.Open(Path());
    ASSERT_EQ(Records(left), (QStringList{QStringLiteral("0,A,1"), QStringLiteral("5,B,1")}));
    EXPECT_EQ(left[0].Networks, X);
    ASSERT_EQ(left[0].Sent.keys(), X);
    const TSentTweet sent = left[0].Sent.value(XNetwork);
    EXPECT_EQ(sent.Text, QStringLiteral("text, with \"quotes\"\r\n改行"));
    EXPECT_EQ(sent.ImagePath, QStringLiteral("/m/a.png"));
    EXPECT_EQ(sent.InReplyTo, QStringLiteral("123"));
    EXPECT_EQ(sent.AltText, QStringLiteral("震央地図：福島県沖"));
    EXPECT_EQ(left[0].TakenAtMs, 1000);
    EXPECT_TRUE(left[1].Sent.isEmpty());
    EXPECT_EQ(next.ListRead().Position, 4);
    EXPECT_EQ(next.ListRead().LastText, QStringLiteral("7,C,1"));
    // New entries never reuse an open entry's id.
    const qint64 fresh = next.Taken(QStringLiteral("0,C,1"), 4000, 5, X);
    EXPECT_GT(fresh, left[1].Id);
    next.Done(left[0].Id, XNetwork);
    next.Done(left[1].Id, XNetwork);
    next.Done(fresh, XNetwork);
    next.WaitForDisk(); // the rewrite is the journal's thread's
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
    const qint64 kept = journal.Taken(QStringLiteral("0,KEPT,1"), 1, 1, X);
    const QString record = QStringLiteral("0,") + QString(200, u'x');
    for (int i = 0; i < 1500; ++i) {
        const qint64 id = journal.Taken(record, i, i + 2, X);
        journal.Attempted(id, XNetwork, {record, {}, {}, {}});
        journal.Done(id, XNetwork);
    }
    journal.WaitForDisk(); // the rewrite is the journal's thread's
    EXPECT_LE(QFile(Path()).size(), TRecordJournal::CompactBytes + 2048);
    TRecordJournal next;
    const QList<TJournalEntry> left = next.Open(Path());
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].Id, kept);
}

// A record stays open until every network it was taken for is finished with it; each network's
// steps survive the rewrite every run starts with.
TEST_F(RecordJournalTest, ARecordStaysOpenUntilEveryNetworkIsFinishedWithIt)
{
    const QStringList all{XNetwork, QStringLiteral("Misskey"), QStringLiteral("Bsky")};
    qint64 xFirst = 0, othersFirst = 0, forgotten = 0;
    {
        TRecordJournal journal;
        journal.Open(Path());
        xFirst = journal.Taken(QStringLiteral("0,A,1"), 1, 1, all);
        othersFirst = journal.Taken(QStringLiteral("0,A,2"), 2, 2, all);
        forgotten = journal.Taken(QStringLiteral("0,A,3"), 3, 3, all);
        journal.Attempted(xFirst, XNetwork, {QStringLiteral("t1"), {}, {}, {}});
        journal.Done(xFirst, XNetwork);
        journal.Attempted(
            xFirst, QStringLiteral("Misskey"),
            {QStringLiteral("note"), QStringLiteral("/m/a.png"), QStringLiteral("9abc"), QStringLiteral("地図")});
        journal.Done(othersFirst, QStringLiteral("Misskey"));
        journal.Done(othersFirst, QStringLiteral("Bsky"));
        journal.Forget(forgotten);
        // A network it was not taken for changes nothing.
        journal.Done(xFirst, QStringLiteral("Nobody"));
        journal.Attempted(othersFirst, QStringLiteral("Nobody"), {QStringLiteral("n"), {}, {}, {}});
    }
    for (int run = 0; run < 2; ++run) { // the second reads what the first one's rewrite left
        SCOPED_TRACE(run);
        TRecordJournal next;
        const QList<TJournalEntry> left = next.Open(Path());
        ASSERT_EQ(Records(left), (QStringList{QStringLiteral("0,A,1"), QStringLiteral("0,A,2")}));
        EXPECT_EQ(left[0].Networks, (QStringList{QStringLiteral("Misskey"), QStringLiteral("Bsky")}));
        ASSERT_EQ(left[0].Sent.keys(), QStringList{QStringLiteral("Misskey")});
        const TSentTweet sent = left[0].Sent.value(QStringLiteral("Misskey"));
        EXPECT_EQ(sent.Text, QStringLiteral("note"));
        EXPECT_EQ(sent.ImagePath, QStringLiteral("/m/a.png"));
        EXPECT_EQ(sent.InReplyTo, QStringLiteral("9abc"));
        EXPECT_EQ(sent.AltText, QStringLiteral("地図"));
        EXPECT_EQ(left[1].Networks, X);
        EXPECT_TRUE(left[1].Sent.isEmpty());
    }
    TRecordJournal last;
    last.Open(Path());
    last.Done(xFirst, QStringLiteral("Misskey"));
    EXPECT_EQ(last.OpenEntries(), 2);
    last.Done(xFirst, QStringLiteral("Bsky"));
    last.Done(othersFirst, XNetwork);
    EXPECT_EQ(last.OpenEntries(), 0);
    TRecordJournal after;
    EXPECT_TRUE(after.Open(Path()).isEmpty());
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

// What an earlier version left when it was killed with X's and Misskey's posts of its first record
// in flight (data/README.md): X named by leaving it out, the others under "others". Both records
// wait for both networks, each with what it sent, and finish as this version's do.
TEST_F(RecordJournalTest, AJournalOfTheEarlierVersionIsReadAndItsEntriesFinish)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(ENGINE_DATA_DIR "/old-journal.jsonl"), Path()));
    QFile::setPermissions(Path(), QFile::ReadOwner | QFile::WriteOwner);
    const QStringList both{XNetwork, QStringLiteral("Misskey")};
    const QString text =
        QStringLiteral("[緊急地震速報]08:18:37現在\r\n第1報　3地域に警報\r\n発生：22:49:02\r\n"
                       "震源：福島県沖　37.30N 141.20E　60km\r\n規模：M5.1　最大3\r\n予想：1.8　到達　-");
    qint64 first = 0, second = 0;
    {
        TRecordJournal journal;
        const QList<TJournalEntry> left = journal.Open(Path());
        ASSERT_EQ(left.size(), 2);
        EXPECT_TRUE(left[0].Record.startsWith(QStringLiteral("0,20140413181612,1,"))) << left[0].Record.toStdString();
        EXPECT_TRUE(left[1].Record.startsWith(QStringLiteral("0,20140413181612,2,"))) << left[1].Record.toStdString();
        EXPECT_EQ(left[0].Networks, both);
        EXPECT_EQ(left[1].Networks, both);
        ASSERT_EQ(left[0].Sent.keys(), (QStringList{QStringLiteral("Misskey"), XNetwork}));
        EXPECT_EQ(left[0].Sent.value(XNetwork).Text, text);
        EXPECT_TRUE(left[0].Sent.value(XNetwork).AltText.isEmpty());
        EXPECT_EQ(left[0].Sent.value(QStringLiteral("Misskey")).Text, text);
        EXPECT_EQ(left[0].Sent.value(QStringLiteral("Misskey")).AltText,
                  QStringLiteral("震央地図：福島県沖　M5.1　最大震度3"));
        EXPECT_TRUE(left[1].Sent.isEmpty());
        EXPECT_EQ(journal.ListRead().Position, 2);
        EXPECT_EQ(journal.ListRead().LastText, left[1].Record);
        EXPECT_EQ(journal.SeenReports().size(), 2);
        first = left[0].Id;
        second = left[1].Id;
        journal.Done(first, XNetwork);
        journal.Done(second, QStringLiteral("Misskey"));
    }
    {
        // Rewritten in this version's lines, each network's steps still its own.
        TRecordJournal journal;
        const QList<TJournalEntry> left = journal.Open(Path());
        ASSERT_EQ(left.size(), 2);
        EXPECT_EQ(left[0].Networks, QStringList{QStringLiteral("Misskey")});
        ASSERT_EQ(left[0].Sent.keys(), QStringList{QStringLiteral("Misskey")});
        EXPECT_EQ(left[0].Sent.value(QStringLiteral("Misskey")).Text, text);
        EXPECT_EQ(left[1].Networks, QStringList{XNetwork});
        journal.Done(first, QStringLiteral("Misskey"));
        journal.Done(second, XNetwork);
        EXPECT_EQ(journal.OpenEntries(), 0);
    }
    TRecordJournal after;
    EXPECT_TRUE(after.Open(Path()).isEmpty());
    EXPECT_EQ(after.ListRead().Position, 2);
    EXPECT_FALSE(ReadAppFile(QStringLiteral("journal.jsonl")).contains("taken"));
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
        journal.Taken(QStringLiteral("0,A,1"), 1, 0, X, first + 1);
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
        third.Done(left[0].Id, XNetwork); // nothing open: the rewrite keeps the marks alone
        third.WaitForDisk();
        EXPECT_FALSE(ReadAppFile(QStringLiteral("journal.jsonl")).contains("taken"));
    }
    TRecordJournal last;
    EXPECT_TRUE(last.Open(Path()).isEmpty());
    EXPECT_EQ(last.BridgeMark(), first + 3);
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

// A record is written when it is taken and synced on the journal's thread while its networks
// post: a network records its attempt at once, before its request, and the journal writes that
// line only once the record is on the disk. Each attempt here is made on a network's thread
// right after the taking, and the file is read at once: whenever it holds an attempt line, its
// record must have been on the disk already. The attempts the sync held back then come on their
// own.
TEST_F(RecordJournalTest, ARecordIsOnTheDiskByTheTimeItsFirstNetworksAttemptLineIs)
{
    TRecordJournal journal;
    journal.Open(Path());
    const QStringList networks{XNetwork, QStringLiteral("Misskey")};
    constexpr int Records = 20;
    std::vector<qint64> ids;
    auto attemptsIn = [](const QByteArray& file) {
        std::vector<qint64> attempts;
        for (const QByteArray& line : file.split('\n')) {
            const QJsonObject step = QJsonDocument::fromJson(line).object();
            if (step.contains(QStringLiteral("attempt")))
                attempts.push_back(static_cast<qint64>(step.value(QStringLiteral("attempt")).toDouble()));
        }
        return attempts;
    };
    int heldBack = 0;
    for (int i = 0; i < Records; ++i) {
        const qint64 id = journal.Taken(QStringLiteral("0,A,%1").arg(i), i, i + 1, networks);
        ids.push_back(id);
        std::thread network([&] {
            journal.Attempted(id, XNetwork, {QStringLiteral("t%1").arg(i), {}, {}, {}});
            const std::vector<qint64> written = attemptsIn(ReadAppFile(QStringLiteral("journal.jsonl")));
            const bool lineWritten = std::find(written.begin(), written.end(), id) != written.end();
            // Once on the disk, a record stays there: a record not on it now was not when the file was read.
            if (lineWritten)
                EXPECT_TRUE(journal.OnDisk(id))
                    << "the attempt of record " << id << " was written before its record was synced";
            else
                ++heldBack;
        });
        network.join();
    }
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return attemptsIn(ReadAppFile(QStringLiteral("journal.jsonl"))).size() == ids.size(); },
        std::chrono::seconds(10)))
        << ReadAppFile(QStringLiteral("journal.jsonl")).toStdString();
    // Each attempt line comes after its record's line.
    const QByteArray file = ReadAppFile(QStringLiteral("journal.jsonl"));
    for (qint64 id : ids) {
        EXPECT_TRUE(journal.OnDisk(id));
        const qsizetype taken = file.indexOf(QStringLiteral("\"taken\":%1,").arg(id).toUtf8());
        const qsizetype attempt = file.indexOf(QStringLiteral("\"attempt\":%1,").arg(id).toUtf8());
        ASSERT_GE(taken, 0) << id;
        EXPECT_GT(attempt, taken) << id;
    }
    RecordProperty("AttemptsHeldBackForTheSync", heldBack);
    // A record killed with the program now is found with its attempt.
    journal.WaitForDisk();
    TRecordJournal next;
    const QList<TJournalEntry> left = next.Open(Path());
    ASSERT_EQ(left.size(), Records);
    for (const TJournalEntry& entry : left)
        EXPECT_EQ(entry.Sent.keys(), QStringList{XNetwork}) << entry.Record.toStdString();
    EXPECT_TRUE(ErrorLogLines().isEmpty()) << ErrorLogLines().join('\n').toStdString();
}

} // namespace

#pragma once

// The records taken off the receiver's list whose outcome is not logged yet, kept on the disk so
// that a crash or a power cut loses none of them: one JSON line per step. A record's line is
// written to the file when it is taken, before any network has it, so that the program's end,
// however sudden, cannot lose it; the journal's own thread syncs it to the disk meanwhile, while
// the networks' first requests are on their way, and a network's attempt line waits for that
// sync: a step is never on the disk without the record it follows. The later steps are written
// without waiting for the disk, and the rewrite, which does wait for it, runs on the journal's
// thread too. The next run finishes what it finds there. A record stays open until every network it was taken
// for has finished with it; each network's steps are lines keyed by its name.

#include "quake/engine/DiskThread.h"
#include "quake/engine/ReportGate.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <map>
#include <mutex>

namespace tremlark {

// The tweet an attempt sent, kept so that a later run sends the very same text: the service's
// duplicate answer then tells that the attempt was taken.
struct TSentTweet
{
    QString Text;
    QString ImagePath;
    QString InReplyTo;
    QString AltText; // the map's description, sent only where the settings ask for it
};

// How far the receiver's shared list was read: its length then and the last text taken, by which
// a later run tells the same list from a new one.
struct TListMark
{
    qint64 Position = 0;
    QString LastText;
};

struct TJournalEntry
{
    qint64 Id = 0;
    qint64 TakenAtMs = 0; // since the epoch, when it came off the shared list
    QString Record;
    QStringList Networks;           // the networks not finished with it, by name
    QMap<QString, TSentTweet> Sent; // those of them that may have posted it already, and what they sent
};

// The name X's steps go by; a journal of earlier versions names X by leaving the network out.
inline const QString XNetwork = QStringLiteral("X");

class TRecordJournal
{
public:
    // The journal grows by a line per step and is rewritten with the open entries alone past this.
    static constexpr qint64 CompactBytes = 256 * 1024;
    // Open entries beyond this are the oldest, long stale: the journal forgets them.
    static constexpr qsizetype MostOpen = 1000;
    // Reports remembered as taken beyond this are the oldest: the rewrite leaves them out.
    static constexpr qsizetype MostSeen = 1000;

    // Reads what the last run left open, in the order it was taken, and starts the journal afresh
    // with those entries. A damaged journal is error-logged and set aside beside it (its readable
    // entries still count); a line torn by a crash at the end is skipped. Never throws.
    QList<TJournalEntry> Open(const QString& path);
    // Each returns at once after an error-logged failure to write: the record still goes on.
    // listPosition: the shared list's length once the record was read from it; networks: the
    // networks it is for; bridgeId: the bridge's message that brought it, kept as the bridge's mark
    // in the same line. Written at once, with the reports seen and marks kept since the last
    // line, and synced to the disk on the journal's thread.
    qint64 Taken(const QString& record, qint64 takenAtMs, qint64 listPosition, const QStringList& networks,
                 qint64 bridgeId = 0);
    // What was kept since the last line (reports seen, the bridge's marks) written, and all that
    // was written on the disk, when it returns.
    void Sync();
    // The same without waiting: the journal's thread syncs it.
    void SyncSoon();
    // Whether the record's line is on the disk (true for one an earlier run left, or none).
    bool OnDisk(qint64 id) const;
    // Returns once the journal's thread has done what it was asked so far: syncs, a rewrite due.
    void WaitForDisk();
    // A report taken, remembered across runs so that no source's report is taken twice; written
    // with the record it names.
    void Seen(const TReportSeen& report);
    // The receiver emptied its list: reading starts again from its first text.
    void ListCleared();
    // The bridge's message handled without a record taken (a picture, a peer message): the mark
    // moves on to it, kept until the next record or Sync.
    void BridgeHandled(qint64 id);
    // The bridge's ids begin again below the mark (its clock went back): the mark is set to just
    // before firstId, and a later run reads it so.
    void BridgeAnew(qint64 firstId);
    // A network, from its own thread: it may post the record from now on, as sent; it is finished.
    // Neither waits: an attempt of a record not yet on the disk is written once it is.
    void Attempted(qint64 id, const QString& network, const TSentTweet& sent);
    void Done(qint64 id, const QString& network);
    // Every network is finished with it.
    void Forget(qint64 id);

    qsizetype OpenEntries() const;
    const TListMark& ListRead() const { return FListRead; }
    // The highest of the bridge's message ids handled, by this run or an earlier one; 0: none.
    qint64 BridgeMark() const;
    // The reports earlier runs took, oldest first, as Open found them.
    QList<TReportSeen> SeenReports() const;
    QString Path() const { return FPath; }

private:
    // Each expects the lock held.
    void CloseIfFinished(std::map<qint64, TJournalEntry>::iterator open, const QByteArray& step);
    void WriteKept();
    void AppendStep(qint64 id, const QByteArray& line);
    void Append(const QByteArray& lines);
    QByteArray Content();
    void Rewrite();
    void PostSync();
    void PostRewrite();
    void SyncDone(qint64 writes);
    void SetAside(const QString& why);
    // On the journal's thread.
    void SyncOnDisk();
    void RewriteOnDisk();

    // The other networks write from their threads, the journal's thread syncs and rewrites.
    mutable std::mutex FMutex;
    std::condition_variable FSynced;

    QString FPath;
    std::map<qint64, TJournalEntry> FOpen;
    TListMark FListRead;
    qint64 FBridgeMark = 0;
    QList<TReportSeen> FSeen;
    qint64 FNextId = 1;
    qint64 FSize = 0;
    QByteArray FUnsynced; // reports seen and marks kept, not yet written

    qint64 FWrites = 0;       // appends to the file, counted through this run
    qint64 FSyncedWrites = 0; // those on the disk
    // Records whose line may not be on the disk yet, by the append that wrote it.
    std::map<qint64, qint64> FTakenWrite;
    QByteArray FDeferred; // steps that wait for the append below to be on the disk
    qint64 FDeferredAfter = 0;
    bool FSyncPosted = false;
    bool FRewriteDue = false;
    bool FRewritePosted = false;
    bool FRewriting = false;   // between the rewrite's snapshot and its replacing the file
    QByteArray FSinceSnapshot; // appended meanwhile, carried over to the rewritten file
    TDiskThread FDisk;         // last: it ends first, once what it was given is done
};

} // namespace tremlark

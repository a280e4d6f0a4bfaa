/*
 * Keeps a file of JSON lines, one step to a line, that tells which records still have networks to
 * go to, so that the next run can finish them. Open replays the file, writes it anew without what
 * is finished and returns the open entries; then Taken, Attempted, Done and Forget change FOpen
 * under FMutex and append their steps. Syncs and later rewrites run as jobs on FDisk. FWrites
 * numbers the appends and FSyncedWrites tells how far the syncs have come, which decides when a
 * record's later steps may be written. Marks and reports seen wait in FUnsynced for a later write.
 */
#include "quake/engine/RecordJournal.h"

#include "platform/PrivateFile.h"
#include "quake/Clock.h"
#include "quake/TremlarkLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tremlark {
namespace {

std::filesystem::path FilePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QByteArray Line(const QJsonObject& object)
{
    // Compact JSON escapes line breaks inside strings, so the only newline is the one that ends
    // the step, and Open can split on it.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// listPosition: 0 when it is not the latest read from the list; bridgeId: 0 when the bridge did
// not bring it.
QByteArray TakenLine(const TJournalEntry& entry, qint64 listPosition = 0, qint64 bridgeId = 0)
{
    QJsonObject line{{QStringLiteral("taken"), entry.Id},
                     {QStringLiteral("at"), entry.TakenAtMs},
                     {QStringLiteral("record"), entry.Record}};
    if (listPosition > 0)
        line.insert(QStringLiteral("pos"), listPosition);
    if (bridgeId > 0)
        line.insert(QStringLiteral("bridge"), bridgeId);
    line.insert(QStringLiteral("to"), QJsonArray::fromStringList(entry.Networks));
    return Line(line);
}

QByteArray SeenLine(const TReportSeen& report)
{
    return Line({{QStringLiteral("seen"), report.EarthquakeId},
                 {QStringLiteral("serial"), report.Serial},
                 {QStringLiteral("kind"), report.Kind},
                 {QStringLiteral("src"), report.Source},
                 {QStringLiteral("at"), report.AtMs}});
}

QByteArray ReadLine(const TListMark& mark)
{
    return Line({{QStringLiteral("read"), mark.Position}, {QStringLiteral("last"), mark.LastText}});
}

QByteArray BridgeLine(qint64 mark, bool anew = false)
{
    QJsonObject line{{QStringLiteral("bridge"), mark}};
    // This lets the mark go back on replay: at 500, a plain 400 leaves 500, while one marked anew
    // sets 400.
    if (anew)
        line.insert(QStringLiteral("anew"), true);
    return Line(line);
}

QByteArray AttemptLine(qint64 id, const QString& network, const TSentTweet& sent)
{
    return Line({{QStringLiteral("attempt"), id},
                 {QStringLiteral("dest"), network},
                 {QStringLiteral("text"), sent.Text},
                 {QStringLiteral("image"), sent.ImagePath},
                 {QStringLiteral("reply"), sent.InReplyTo},
                 {QStringLiteral("alt"), sent.AltText}});
}

TSentTweet SentOf(const QJsonObject& step)
{
    return {step.value(QStringLiteral("text")).toString(), step.value(QStringLiteral("image")).toString(),
            step.value(QStringLiteral("reply")).toString(), step.value(QStringLiteral("alt")).toString()};
}

QStringList Names(const QJsonValue& value)
{
    QStringList names;
    for (const QJsonValue& name : value.toArray())
        if (name.isString() && !name.toString().isEmpty() && !names.contains(name.toString()))
            names.append(name.toString());
    return names;
}

QByteArray DoneLine(qint64 id, const QString& network)
{
    return Line({{QStringLiteral("done"), id}, {QStringLiteral("dest"), network}});
}

// The network a step is for: an earlier version's step without one was X's.
QString NetworkOf(const QJsonObject& step)
{
    const QString network = step.value(QStringLiteral("dest")).toString();
    return network.isEmpty() ? XNetwork : network;
}

// An earlier version named X by leaving it out, and the other networks as "others".
QStringList NetworksOf(const QJsonObject& taken)
{
    if (taken.contains(QStringLiteral("to")))
        return Names(taken.value(QStringLiteral("to")));
    QStringList networks = Names(taken.value(QStringLiteral("others")));
    networks.removeAll(XNetwork);
    networks.prepend(XNetwork);
    return networks;
}

// A whole number member, or 0 when it is missing or not one.
qint64 IdOf(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    const double number = value.toDouble(0);
    // 0 serves as no id, which the callers test for. The range is checked before the cast, since
    // casting a double that does not fit is undefined; below 9e15 each whole number is exact in a
    // double. 7 gives 7, while 0, -1 and 2.5 give 0.
    return value.isDouble() && number >= 1 && number < 9e15 &&
                   number == static_cast<double>(static_cast<qint64>(number))
               ? static_cast<qint64>(number)
               : 0;
}

// The bridge's ids are large (milliseconds times 1000): read whole, never through a double.
qint64 BridgeIdOf(const QJsonObject& object)
{
    return std::max<qint64>(0, object.value(QStringLiteral("bridge")).toInteger(0));
}

} // namespace

QList<TJournalEntry> TRecordJournal::Open(const QString& path)
{
    std::lock_guard lock(FMutex);
    FPath = path;
    FOpen.clear();
    FSeen.clear();
    FBridgeMark = 0;
    QString damage;
    try {
        const QByteArray bytes = QByteArray::fromStdString(platform::ReadWholeFile(FilePath(path)).value_or(""));
        const QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            // A line that is no JSON gives an empty object, which fails each test for a step and
            // ends up as a cut last line or as damage.
            const QJsonObject step = QJsonDocument::fromJson(lines[i]).object();
            // Tested before the bridge step, because a taken line may carry a bridge member as
            // well and would otherwise be read as a bare mark.
            if (const qint64 id = IdOf(step, QStringLiteral("taken"));
                id && step.value(QStringLiteral("record")).isString()) {
                TJournalEntry entry;
                entry.Id = id;
                entry.TakenAtMs = static_cast<qint64>(step.value(QStringLiteral("at")).toDouble());
                entry.Record = step.value(QStringLiteral("record")).toString();
                entry.Networks = NetworksOf(step);
                FOpen[id] = entry;
                if (step.contains(QStringLiteral("pos")))
                    FListRead = {static_cast<qint64>(step.value(QStringLiteral("pos")).toDouble()), FOpen[id].Record};
                FBridgeMark = std::max(FBridgeMark, BridgeIdOf(step));
            } else if (step.contains(QStringLiteral("bridge"))) {
                const qint64 mark = BridgeIdOf(step);
                FBridgeMark = step.value(QStringLiteral("anew")).toBool() ? mark : std::max(FBridgeMark, mark);
            } else if (step.value(QStringLiteral("seen")).isString()) {
                FSeen.append(
                    {step.value(QStringLiteral("seen")).toString(), step.value(QStringLiteral("serial")).toInt(),
                     step.value(QStringLiteral("kind")).toString(), step.value(QStringLiteral("src")).toString(),
                     static_cast<qint64>(step.value(QStringLiteral("at")).toDouble())});
            } else if (step.value(QStringLiteral("read")).isDouble()) {
                FListRead = {static_cast<qint64>(step.value(QStringLiteral("read")).toDouble()),
                             step.value(QStringLiteral("last")).toString()};
            } else if (const qint64 id = IdOf(step, QStringLiteral("attempt"))) {
                if (!FOpen.count(id))
                    continue; // its record's line was lost with a failed write: nothing to finish
                TJournalEntry& entry = FOpen[id];
                if (const QString network = NetworkOf(step); entry.Networks.contains(network))
                    entry.Sent.insert(network, SentOf(step));
            } else if (const qint64 id = IdOf(step, QStringLiteral("done"))) {
                const auto open = FOpen.find(id);
                if (open == FOpen.end())
                    continue;
                TJournalEntry& entry = open->second;
                const QString network = NetworkOf(step);
                entry.Networks.removeAll(network);
                entry.Sent.remove(network);
                if (entry.Networks.isEmpty())
                    FOpen.erase(open);
            } else if (i + 1 == lines.size()) {
                // The last line without its end: the write a crash cut short, of a step not taken.
                WriteInfoLog(QStringLiteral("TRecordJournal.Open"),
                             QStringLiteral("The journal's last line was cut short by the end of the last run; "
                                            "skipped"));
            } else if (damage.isEmpty()) {
                // Only the first damage is named, but reading goes on, so good lines after it
                // still count.
                damage = QStringLiteral("line %1 is no journal step").arg(i + 1);
            }
        }
    } catch (const std::exception& e) {
        damage = QString::fromUtf8(e.what());
    }
    // Comes before Rewrite below, which puts a new file at the same path and would take the
    // damaged one with it.
    if (!damage.isEmpty())
        SetAside(damage);
    // A record taken for no network has nothing left to do.
    std::erase_if(FOpen, [](const auto& open) { return open.second.Networks.isEmpty(); });
    if (static_cast<qsizetype>(FOpen.size()) > MostOpen) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Open"),
                      QStringLiteral("The journal holds %1 open records; the oldest %2 are forgotten")
                          .arg(FOpen.size())
                          .arg(static_cast<qsizetype>(FOpen.size()) - MostOpen));
        while (static_cast<qsizetype>(FOpen.size()) > MostOpen)
            FOpen.erase(FOpen.begin());
    }
    // Ids start at 1, so 0 is free to mean that a post is not in the journal. Ids of finished
    // records can come round again; Rewrite drops their lines, which keeps old steps from meeting
    // a new record.
    FNextId = FOpen.empty() ? 1 : FOpen.rbegin()->first + 1;
    Rewrite();
    QList<TJournalEntry> left;
    for (const auto& [id, entry] : FOpen)
        left.append(entry);
    return left;
}

qint64 TRecordJournal::Taken(const QString& record, qint64 takenAtMs, qint64 listPosition, const QStringList& networks,
                             qint64 bridgeId)
{
    std::lock_guard lock(FMutex);
    TJournalEntry entry;
    entry.Id = FNextId++;
    entry.TakenAtMs = takenAtMs;
    entry.Record = record;
    entry.Networks = networks;
    // Taken for no network, it is finished at once; its line still keeps the list's mark.
    if (!networks.isEmpty())
        FOpen[entry.Id] = entry;
    if (listPosition > 0)
        FListRead = {listPosition, record};
    if (bridgeId > FBridgeMark)
        FBridgeMark = bridgeId;
    // Written before any network has it: from here on only a power cut could lose it, and the
    // journal's thread syncs it while the networks' requests are on their way.
    FUnsynced += TakenLine(entry, listPosition, bridgeId);
    WriteKept();
    // Remembers which append holds the record's line; OnDisk and AppendStep compare that number
    // with FSyncedWrites.
    if (!networks.isEmpty())
        FTakenWrite[entry.Id] = FWrites;
    PostSync();
    return entry.Id;
}

void TRecordJournal::BridgeHandled(qint64 id)
{
    std::lock_guard lock(FMutex);
    if (id <= FBridgeMark)
        return;
    FBridgeMark = id;
    // Not in the file yet: the line goes out with the next call that empties FUnsynced. A run that
    // dies first comes back with a lower mark.
    FUnsynced += BridgeLine(id);
}

void TRecordJournal::BridgeAnew(qint64 firstId)
{
    std::lock_guard lock(FMutex);
    // One below the first id, so that this id still counts as new: a first id of 1000 sets 999.
    // Unlike BridgeHandled this may lower the mark, so the line has to say so for the replay.
    FBridgeMark = std::max<qint64>(0, firstId - 1);
    FUnsynced += BridgeLine(FBridgeMark, true);
}

qint64 TRecordJournal::BridgeMark() const
{
    std::lock_guard lock(FMutex);
    return FBridgeMark;
}

void TRecordJournal::Seen(const TReportSeen& report)
{
    std::lock_guard lock(FMutex);
    FSeen.append(report);
    if (FSeen.size() > MostSeen)
        FSeen.remove(0, FSeen.size() - MostSeen);
    FUnsynced += SeenLine(report);
}

QList<TReportSeen> TRecordJournal::SeenReports() const
{
    std::lock_guard lock(FMutex);
    return FSeen;
}

void TRecordJournal::Sync()
{
    std::unique_lock lock(FMutex);
    WriteKept();
    // The number is taken once, so appends by other threads do not lengthen the wait, during which
    // FMutex is free. A sync that failed ends the wait as well, so the return is no proof that the
    // lines are on the disk.
    const qint64 writes = FWrites;
    if (FPath.isEmpty() || writes <= FSyncedWrites)
        return;
    PostSync();
    FSynced.wait(lock, [&] { return FSyncedWrites >= writes; });
}

void TRecordJournal::SyncSoon()
{
    std::lock_guard lock(FMutex);
    WriteKept();
    if (FWrites > FSyncedWrites)
        PostSync();
}

bool TRecordJournal::OnDisk(qint64 id) const
{
    std::lock_guard lock(FMutex);
    const auto taken = FTakenWrite.find(id);
    // SyncDone takes entries out once their append is synced, so an id not found counts as on the
    // disk; so does one that was never taken.
    return taken == FTakenWrite.end() || taken->second <= FSyncedWrites;
}

void TRecordJournal::WaitForDisk()
{
    // Called without FMutex, as the jobs waited for take it themselves.
    FDisk.WaitIdle();
}

void TRecordJournal::ListCleared()
{
    std::lock_guard lock(FMutex);
    FListRead = {};
    WriteKept();
    // The mark of 0 has to be written out: without it, the pos of an earlier taken line would come
    // back on replay.
    Append(ReadLine(FListRead));
}

void TRecordJournal::Attempted(qint64 id, const QString& network, const TSentTweet& sent)
{
    std::lock_guard lock(FMutex);
    const auto open = FOpen.find(id);
    if (open == FOpen.end() || !open->second.Networks.contains(network))
        return;
    open->second.Sent.insert(network, sent);
    AppendStep(id, AttemptLine(id, network, sent));
}

void TRecordJournal::Done(qint64 id, const QString& network)
{
    std::lock_guard lock(FMutex);
    const auto open = FOpen.find(id);
    if (open == FOpen.end() || !open->second.Networks.contains(network))
        return;
    open->second.Networks.removeAll(network);
    open->second.Sent.remove(network);
    CloseIfFinished(open, DoneLine(id, network));
}

void TRecordJournal::Forget(qint64 id)
{
    std::lock_guard lock(FMutex);
    const auto open = FOpen.find(id);
    if (open == FOpen.end())
        return;
    QByteArray steps;
    // The networks are moved out first, so the entry is empty when CloseIfFinished looks at it;
    // their done lines go out together as one step.
    for (const QString& network : std::exchange(open->second.Networks, {}))
        steps += DoneLine(id, network);
    open->second.Sent.clear();
    CloseIfFinished(open, steps);
}

qsizetype TRecordJournal::OpenEntries() const
{
    std::lock_guard lock(FMutex);
    return static_cast<qsizetype>(FOpen.size());
}

void TRecordJournal::CloseIfFinished(std::map<qint64, TJournalEntry>::iterator open, const QByteArray& step)
{
    // The step comes before the erase, after which open is no longer valid.
    AppendStep(open->first, step);
    if (!open->second.Networks.isEmpty())
        return;
    FOpen.erase(open);
    // Nothing open: the journal goes back to its marks alone rather than growing.
    if (FOpen.empty() || FSize > CompactBytes) {
        // The flag outlasts the job: if the job finds steps still waiting it turns back, and
        // SyncDone posts it again.
        FRewriteDue = true;
        PostRewrite();
    }
}

void TRecordJournal::WriteKept()
{
    if (!FUnsynced.isEmpty())
        Append(std::exchange(FUnsynced, {}));
}

void TRecordJournal::AppendStep(qint64 id, const QByteArray& line)
{
    // A step waits for its record's line to be on the disk, and for the steps that wait before it.
    const auto taken = FTakenWrite.find(id);
    // Say record 7 stands in append 12 and only 11 are synced: its done step waits, with
    // FDeferredAfter at 12. A step of the synced record 5 that comes next waits too, or it would
    // overtake the first. Once 12 is synced, SyncDone writes both in order.
    const bool waits = taken != FTakenWrite.end() && taken->second > FSyncedWrites;
    if (!waits && FDeferred.isEmpty()) {
        Append(line);
        return;
    }
    if (waits)
        FDeferredAfter = std::max(FDeferredAfter, taken->second);
    FDeferred += line;
    PostSync();
}

void TRecordJournal::Append(const QByteArray& lines)
{
    if (FPath.isEmpty())
        return;
    try {
        platform::AppendPrivateFile(FilePath(FPath), lines.toStdString(), false);
        FSize += lines.size();
        ++FWrites;
        // While RewriteOnDisk writes its copy, lines go both to the old file and to
        // FSinceSnapshot, which is added to the copy before it takes the old file's place.
        if (FRewriting)
            FSinceSnapshot += lines;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Append"), QString::fromUtf8(e.what()));
    }
}

QByteArray TRecordJournal::Content()
{
    // The list's mark first: entries rewritten after it must not move it back.
    QByteArray content = FListRead.Position > 0 ? ReadLine(FListRead) : QByteArray();
    if (FBridgeMark > 0)
        content += BridgeLine(FBridgeMark);
    if (FSeen.size() > MostSeen)
        FSeen.remove(0, FSeen.size() - MostSeen);
    for (const TReportSeen& report : FSeen)
        content += SeenLine(report);
    for (const auto& [id, entry] : FOpen) {
        // The record's line goes before its attempts, as Open drops an attempt whose record it has
        // not met. Position and bridge id are left out: the marks above hold them.
        content += TakenLine(entry);
        for (auto sent = entry.Sent.cbegin(); sent != entry.Sent.cend(); ++sent)
            content += AttemptLine(id, sent.key(), sent.value());
    }
    return content;
}

void TRecordJournal::Rewrite()
{
    if (FPath.isEmpty())
        return;
    const QByteArray content = Content();
    FUnsynced.clear(); // the open entries and the reports seen above hold them
    try {
        platform::WritePrivateFile(FilePath(FPath), content.toStdString());
        FSize = content.size();
        // The new file holds the open entries as they now stand, so no record waits for a sync any
        // more and the deferred steps are already reflected in it.
        FTakenWrite.clear();
        FDeferred.clear();
        FSyncedWrites = FWrites;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Rewrite"), QString::fromUtf8(e.what()));
    }
}

void TRecordJournal::PostSync()
{
    // A job already posted is enough: it clears FSyncPosted and reads FWrites under one lock, so
    // it covers this append too.
    if (FSyncPosted || FPath.isEmpty())
        return;
    FSyncPosted = true;
    FDisk.Post([this] { SyncOnDisk(); });
}

void TRecordJournal::PostRewrite()
{
    if (FRewritePosted || FPath.isEmpty())
        return;
    FRewritePosted = true;
    FDisk.Post([this] { RewriteOnDisk(); });
}

void TRecordJournal::SyncDone(qint64 writes)
{
    // Needs FMutex held. The deferred steps are written before a rewrite is posted, since
    // RewriteOnDisk turns back while some still wait.
    FSyncedWrites = std::max(FSyncedWrites, writes);
    std::erase_if(FTakenWrite, [this](const auto& taken) { return taken.second <= FSyncedWrites; });
    if (!FDeferred.isEmpty() && FDeferredAfter <= FSyncedWrites)
        Append(std::exchange(FDeferred, {}));
    if (FRewriteDue)
        PostRewrite();
    FSynced.notify_all();
}

void TRecordJournal::SyncOnDisk()
{
    qint64 writes = 0;
    QString path;
    {
        std::lock_guard lock(FMutex);
        FSyncPosted = false;
        // Read before the sync: lines appended while it runs may miss it and are left to the next
        // one. The lock is not held meanwhile, so Taken can go on writing.
        writes = FWrites;
        path = FPath;
        // Nothing new to sync, yet SyncDone still runs, to let go of deferred steps, waiting
        // threads and a due rewrite.
        if (writes <= FSyncedWrites) {
            SyncDone(writes);
            return;
        }
    }
    try {
        platform::SyncFile(FilePath(path));
    } catch (const std::exception& e) {
        // Nothing better is left to do: what waits for the sync goes on.
        WriteErrorLog(QStringLiteral("TRecordJournal.Sync"), QString::fromUtf8(e.what()));
    }
    std::lock_guard lock(FMutex);
    SyncDone(writes);
}

// The open entries alone, written beside the journal and synced while records still come, then
// put in its place with what was appended meanwhile: the next warning never waits for it.
void TRecordJournal::RewriteOnDisk()
{
    QByteArray content;
    QString path;
    qint64 writes = 0;
    {
        std::lock_guard lock(FMutex);
        FRewritePosted = false;
        if (!FRewriteDue || FPath.isEmpty())
            return;
        // A record came in since and the file is still small, so the rewrite is dropped; a record
        // finished later can ask for it again.
        if (!FOpen.empty() && FSize <= CompactBytes) {
            FRewriteDue = false;
            return;
        }
        // Steps waiting for a sync go first; the sync asks for the rewrite again.
        if (!FDeferred.isEmpty())
            return;
        content = Content();
        path = FPath;
        writes = FWrites;
        // Set under the same lock that the content was taken under, so a line appended later goes
        // to FSinceSnapshot and none falls between the two.
        FRewriting = true;
        FSinceSnapshot.clear();
    }
    const std::filesystem::path side = FilePath(path + QStringLiteral(".rewrite"));
    try {
        platform::WritePrivateFile(side, content.toStdString());
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Rewrite"), QString::fromUtf8(e.what()));
        std::lock_guard lock(FMutex);
        FRewriting = false;
        FRewriteDue = false;
        return;
    }
    bool carried = false;
    {
        std::lock_guard lock(FMutex);
        FRewriting = false;
        FRewriteDue = false;
        std::error_code ignored;
        try {
            // Open has moved to another path meanwhile; the throw leads to the cleanup below, and
            // the side file replaces nothing.
            if (FPath != path)
                throw std::runtime_error("the journal was opened anew");
            if (!FSinceSnapshot.isEmpty())
                platform::AppendPrivateFile(side, FSinceSnapshot.toStdString(), false);
            // The rename swaps the files in one step, so a crash leaves the old journal or the new
            // one, not a half. FMutex is held from the carrying over to here, or a line appended
            // in between would go to the old file and be lost.
            std::filesystem::rename(side, FilePath(path));
        } catch (const std::exception& e) {
            // The old journal stays in use; the appends have gone to it all along.
            std::filesystem::remove(side, ignored);
            WriteErrorLog(QStringLiteral("TRecordJournal.Rewrite"), QString::fromUtf8(e.what()));
            return;
        }
        FSize = content.size() + FSinceSnapshot.size();
        carried = !FSinceSnapshot.isEmpty();
        FSinceSnapshot.clear();
        // What is kept and not yet written (reports seen, marks) is in the content too; written
        // after it, it changes nothing.
        if (carried)
            PostSync(); // the lines carried over, on the disk again in their new file
    }
    try {
        platform::SyncFolder(FilePath(path).parent_path());
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Rewrite"), QString::fromUtf8(e.what()));
    }
    std::lock_guard lock(FMutex);
    // Only the snapshot's number counts as synced: if it was 40 and two appends came since, 41 and
    // 42 wait for the sync posted above.
    SyncDone(writes);
}

void TRecordJournal::SetAside(const QString& why)
{
    const QString aside = FPath + QStringLiteral(".damaged-") + Now().toString(QStringLiteral("yyyyMMddHHmmss"));
    // QFile::rename does not overwrite, so a file of the same name, set aside within the same
    // second, has to go first.
    QFile::remove(aside);
    const bool moved = QFile::rename(FPath, aside);
    WriteErrorLog(QStringLiteral("TRecordJournal.Open"),
                  QStringLiteral("The journal is damaged (%1): %2; the entries it still shows are finished")
                      .arg(why, moved ? QStringLiteral("set aside as ") + aside
                                      : QStringLiteral("it could not be set aside and is replaced")));
}

} // namespace tremlark

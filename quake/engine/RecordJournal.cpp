#include "quake/engine/RecordJournal.h"

#include "platform/PrivateFile.h"
#include "quake/Clock.h"
#include "quake/TremlarkLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>
#include <filesystem>
#include <utility>

namespace tremlark {
namespace {

std::filesystem::path FilePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

QByteArray Line(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// listPosition: 0 when it is not the latest read from the list.
QByteArray TakenLine(const TJournalEntry& entry, qint64 listPosition = 0)
{
    QJsonObject line{{QStringLiteral("taken"), entry.Id},
                     {QStringLiteral("at"), entry.TakenAtMs},
                     {QStringLiteral("record"), entry.Record}};
    if (listPosition > 0)
        line.insert(QStringLiteral("pos"), listPosition);
    return Line(line);
}

QByteArray ReadLine(const TListMark& mark)
{
    return Line({{QStringLiteral("read"), mark.Position}, {QStringLiteral("last"), mark.LastText}});
}

QByteArray AttemptLine(qint64 id, const TSentTweet& sent)
{
    return Line({{QStringLiteral("attempt"), id},
                 {QStringLiteral("text"), sent.Text},
                 {QStringLiteral("image"), sent.ImagePath},
                 {QStringLiteral("reply"), sent.InReplyTo},
                 {QStringLiteral("alt"), sent.AltText}});
}

// A whole number member, or 0 when it is missing or not one.
qint64 IdOf(const QJsonObject& object, const QString& name)
{
    const QJsonValue value = object.value(name);
    const double number = value.toDouble(0);
    return value.isDouble() && number >= 1 && number < 9e15 &&
                   number == static_cast<double>(static_cast<qint64>(number))
               ? static_cast<qint64>(number)
               : 0;
}

} // namespace

QList<TJournalEntry> TRecordJournal::Open(const QString& path)
{
    FPath = path;
    FOpen.clear();
    QString damage;
    try {
        const QByteArray bytes = QByteArray::fromStdString(platform::ReadWholeFile(FilePath(path)).value_or(""));
        const QList<QByteArray> lines = bytes.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].isEmpty())
                continue;
            const QJsonObject step = QJsonDocument::fromJson(lines[i]).object();
            if (const qint64 id = IdOf(step, QStringLiteral("taken"));
                id && step.value(QStringLiteral("record")).isString()) {
                FOpen[id] = {id,
                             static_cast<qint64>(step.value(QStringLiteral("at")).toDouble()),
                             step.value(QStringLiteral("record")).toString(),
                             false,
                             {}};
                if (step.contains(QStringLiteral("pos")))
                    FListRead = {static_cast<qint64>(step.value(QStringLiteral("pos")).toDouble()), FOpen[id].Record};
            } else if (step.value(QStringLiteral("read")).isDouble()) {
                FListRead = {static_cast<qint64>(step.value(QStringLiteral("read")).toDouble()),
                             step.value(QStringLiteral("last")).toString()};
            } else if (const qint64 id = IdOf(step, QStringLiteral("attempt"))) {
                if (!FOpen.count(id))
                    continue; // its record's line was lost with a failed write: nothing to finish
                TJournalEntry& entry = FOpen[id];
                entry.Attempted = true;
                entry.Sent = {
                    step.value(QStringLiteral("text")).toString(), step.value(QStringLiteral("image")).toString(),
                    step.value(QStringLiteral("reply")).toString(), step.value(QStringLiteral("alt")).toString()};
            } else if (const qint64 id = IdOf(step, QStringLiteral("done"))) {
                FOpen.erase(id);
            } else if (i + 1 == lines.size()) {
                // The last line without its end: the write a crash cut short, of a step not taken.
                WriteInfoLog(QStringLiteral("TRecordJournal.Open"),
                             QStringLiteral("The journal's last line was cut short by the end of the last run; "
                                            "skipped"));
            } else if (damage.isEmpty()) {
                damage = QStringLiteral("line %1 is no journal step").arg(i + 1);
            }
        }
    } catch (const std::exception& e) {
        damage = QString::fromUtf8(e.what());
    }
    if (!damage.isEmpty())
        SetAside(damage);
    if (OpenEntries() > MostOpen) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Open"),
                      QStringLiteral("The journal holds %1 open records; the oldest %2 are forgotten")
                          .arg(OpenEntries())
                          .arg(OpenEntries() - MostOpen));
        while (OpenEntries() > MostOpen)
            FOpen.erase(FOpen.begin());
    }
    FNextId = FOpen.empty() ? 1 : FOpen.rbegin()->first + 1;
    Rewrite();
    QList<TJournalEntry> left;
    for (const auto& [id, entry] : FOpen)
        left.append(entry);
    return left;
}

qint64 TRecordJournal::Taken(const QString& record, qint64 takenAtMs, qint64 listPosition)
{
    const TJournalEntry entry{FNextId++, takenAtMs, record, false, {}};
    FOpen[entry.Id] = entry;
    FListRead = {listPosition, record};
    FUnsynced += TakenLine(entry, listPosition);
    return entry.Id;
}

void TRecordJournal::Sync()
{
    if (FUnsynced.isEmpty())
        return;
    const QByteArray lines = std::exchange(FUnsynced, {});
    Append(lines, true);
}

void TRecordJournal::ListCleared()
{
    FListRead = {};
    Sync();
    Append(ReadLine(FListRead), false);
}

void TRecordJournal::Attempted(qint64 id, const TSentTweet& sent)
{
    const auto open = FOpen.find(id);
    if (open == FOpen.end())
        return;
    open->second.Attempted = true;
    open->second.Sent = sent;
    Sync();
    Append(AttemptLine(id, sent), false);
}

void TRecordJournal::Done(qint64 id)
{
    if (FOpen.erase(id) == 0)
        return;
    if (FOpen.empty() || FSize > CompactBytes)
        Rewrite(); // nothing open: the journal goes back to its list mark alone rather than growing
    else {
        Sync(); // a step never lands before the record it finishes
        Append(Line({{QStringLiteral("done"), id}}), false);
    }
}

void TRecordJournal::Append(const QByteArray& lines, bool sync)
{
    if (FPath.isEmpty())
        return;
    try {
        platform::AppendPrivateFile(FilePath(FPath), lines.toStdString(), sync);
        FSize += lines.size();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Append"), QString::fromUtf8(e.what()));
    }
}

void TRecordJournal::Rewrite()
{
    if (FPath.isEmpty())
        return;
    // The list's mark first: entries rewritten after it must not move it back.
    QByteArray content = FListRead.Position > 0 ? ReadLine(FListRead) : QByteArray();
    FUnsynced.clear(); // the open entries below hold them
    for (const auto& [id, entry] : FOpen) {
        content += TakenLine(entry);
        if (entry.Attempted)
            content += AttemptLine(id, entry.Sent);
    }
    try {
        platform::WritePrivateFile(FilePath(FPath), content.toStdString());
        FSize = content.size();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TRecordJournal.Rewrite"), QString::fromUtf8(e.what()));
    }
}

void TRecordJournal::SetAside(const QString& why)
{
    const QString aside = FPath + QStringLiteral(".damaged-") + Now().toString(QStringLiteral("yyyyMMddHHmmss"));
    QFile::remove(aside);
    const bool moved = QFile::rename(FPath, aside);
    WriteErrorLog(QStringLiteral("TRecordJournal.Open"),
                  QStringLiteral("The journal is damaged (%1): %2; the entries it still shows are finished")
                      .arg(why, moved ? QStringLiteral("set aside as ") + aside
                                      : QStringLiteral("it could not be set aside and is replaced")));
}

} // namespace tremlark

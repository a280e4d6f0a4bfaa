/*
 * Decides which earthquake reports are taken when several sources tell of the same ones.
 * ReadReportKey turns a record into a key, Offer weighs that key against the remembered ones and
 * remembers what it takes, and Restore refills the memory from an earlier list.
 */
#include "quake/engine/ReportGate.h"

#include "quake/TremlarkFields.h"

#include <QSet>

#include <algorithm>

namespace tremlark {
namespace {

const QString Cancellation = QStringLiteral("3");

} // namespace

void TReportGate::Restore(const QList<TReportSeen>& seen)
{
    FSeen.clear();
    for (const TReportSeen& report : seen)
        Remember(report);
}

TReportGate::TVerdict TReportGate::Offer(const TReportSeen& report)
{
    // Feeds are held to more than the receiver and the bridge: these two may repeat their own
    // report or bring an older one, and are refused only a report that another source brought
    // already.
    const bool fromFeed = report.Source != ReceiverSource && report.Source != BridgeSource;
    int latest = -1;
    bool latestCancelled = false;
    for (const TReportSeen& seen : FSeen) {
        if (seen.EarthquakeId != report.EarthquakeId)
            continue;
        if (seen.Serial == report.Serial && seen.Kind == report.Kind && (fromFeed || seen.Source != report.Source))
            return TVerdict::Duplicate;
        if (seen.Serial > latest) {
            latest = seen.Serial;
            latestCancelled = seen.Kind == Cancellation;
        } else if (seen.Serial == latest && seen.Kind == Cancellation) {
            latestCancelled = true;
        }
    }
    // After report 5, a feed's report 4 is older, and so is another 5 unless it is the first
    // cancellation of that number.
    if (fromFeed && latest >= 0 &&
        (report.Serial < latest || (report.Serial == latest && (report.Kind != Cancellation || latestCancelled))))
        return TVerdict::Older;
    Remember(report);
    return TVerdict::Take;
}

QList<TReportSeen> TReportGate::Remembered() const
{
    return QList<TReportSeen>(FSeen.begin(), FSeen.end());
}

void TReportGate::Remember(const TReportSeen& report)
{
    FSeen.push_back(report);
    // Forget the earthquakes heard of longest ago, whole, once there are too many.
    QSet<QString> earthquakes;
    for (auto seen = FSeen.rbegin(); seen != FSeen.rend(); ++seen)
        earthquakes.insert(seen->EarthquakeId);
    // With room for two, A B A C loses the first A, then B, and keeps A C.
    while (earthquakes.size() > MostEarthquakes) {
        const QString oldest = FSeen.front().EarthquakeId;
        if (std::none_of(FSeen.begin() + 1, FSeen.end(),
                         [&](const TReportSeen& later) { return later.EarthquakeId == oldest; }))
            earthquakes.remove(oldest);
        FSeen.pop_front();
    }
}

bool ReadReportKey(const QString& record, TReportSeen& key)
{
    QString rest = record;
    const QString kind = CutField(rest);
    if (kind.size() != 1 || kind[0] < u'0' || kind[0] > u'4')
        return false;
    // The key may be half filled when this function returns false.
    key.Kind = kind;
    key.EarthquakeId = CutField(rest);
    bool number = false;
    key.Serial = CutField(rest).trimmed().toInt(&number);
    return number && !key.EarthquakeId.isEmpty();
}

} // namespace tremlark

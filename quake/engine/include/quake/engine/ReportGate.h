#pragma once

// Which early-warning reports are taken when more than one source hears the agency: each report
// once, whichever source brings it first, and from a feed only what is newer than the earthquake's
// latest report, except a cancellation of that very report.

#include <QList>
#include <QString>

#include <deque>

namespace tremlark {

inline const QString ReceiverSource = QStringLiteral("receiver");
// The receiver's records forwarded by the bridge from another machine: the receiver's road too.
inline const QString BridgeSource = QStringLiteral("bridge");

// One report taken, as the journal keeps it across runs.
struct TReportSeen
{
    QString EarthquakeId;
    int Serial = 0;
    QString Kind; // the record's first field: "3" a cancellation
    QString Source;
    qint64 AtMs = 0;
};

class TReportGate
{
public:
    // Earthquakes remembered; older ones are long over.
    static constexpr int MostEarthquakes = 64;

    enum class TVerdict
    {
        Take,
        Duplicate, // another source (or, from a feed, any) took the same report
        Older,     // a feed's report not newer than the earthquake's latest
    };

    // What earlier runs took, oldest first.
    void Restore(const QList<TReportSeen>& seen);
    // Decides on a report and remembers it when taken. The receiver's reports (directly or through
    // the bridge) are dropped only when another source took the same; a feed's also when they are
    // not newer than the latest.
    TVerdict Offer(const TReportSeen& report);
    // The reports remembered, oldest first, for the journal's rewrite.
    QList<TReportSeen> Remembered() const;

private:
    void Remember(const TReportSeen& report);

    std::deque<TReportSeen> FSeen;
};

// The fields the gate reads off a record line; false for a record that is no early warning.
bool ReadReportKey(const QString& record, TReportSeen& key);

} // namespace tremlark

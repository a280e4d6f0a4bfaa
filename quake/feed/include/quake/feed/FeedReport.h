#pragma once

// One early-warning report as a feed brought it: the receiver's record line, so that everything
// after the feed treats it as a record of the receiver's.

#include <QMetaType>
#include <QString>

namespace tremlark::feed {

// The report kinds of the record's first field.
enum class TReportKind
{
    Normal = 0,
    Training = 1,
    Test = 2,
    Cancellation = 3,
};

struct TFeedReport
{
    QString Line;         // the 21 fields of the early-warning record
    QString EarthquakeId; // field 1
    int Serial = 0;       // field 2
    TReportKind Kind = TReportKind::Normal;
    QString Source;     // the feed's name for log lines: "DMDATA", "P2P"
    QString TelegramId; // the provider's id of the message it came in
};

} // namespace tremlark::feed

Q_DECLARE_METATYPE(tremlark::feed::TFeedReport)

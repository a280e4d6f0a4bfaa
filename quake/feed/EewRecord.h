#pragma once

// The receiver's early-warning record that a feed's report carries: its 21 fields, and the line they
// make.

#include "quake/feed/FeedReport.h"

#include <QDateTime>
#include <QString>

namespace tremlark::feed {

// What a reader found in one telegram. Texts are as the record shows them; empty is unknown.
struct TEewRecord
{
    TReportKind Kind = TReportKind::Normal;
    QString EarthquakeId; // the agency's eventId
    int Serial = 0;
    bool Final = false;
    QDateTime Announced;
    QDateTime Received;
    QDateTime Origin; // the origin time, or the arrival time when the telegram gives no origin
    QString EpicentreName;
    QString EpicentreCode;
    QString Position;      // "37.30N 141.20E"
    QString Magnitude;     // "5.1"
    QString Depth;         // "60"
    QString AreaIntensity; // the lower bound of the class issued for the user's sub-area: "4.5"
    QString MaxIntensity;  // "5弱", "5弱以上", "5弱～6弱", "不明"
    QString SArrival;      // seconds after Origin; "0" when the agency says it has arrived
    QString Accuracy;      // "0".."4"
    QString WarnedAreas;   // the 3-digit codes under a warning, one after the other
    QString Computation = QStringLiteral("正常");
};

// The 21 fields joined by commas. Commas and control characters are taken out of every field, so
// that no text can add or split a field.
QString RecordLine(const TEewRecord& record);

// The report a feed hands on for the record.
TFeedReport MakeFeedReport(const TEewRecord& record, const QString& source, const QString& telegramId);

} // namespace tremlark::feed

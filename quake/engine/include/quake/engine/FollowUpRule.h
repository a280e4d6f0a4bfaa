#pragma once

// Which reports of one earthquake are worth a post: a follow-up that changes nothing people act
// on is noise, and under a posting quota it costs a later report that matters.

#include "quake/ItemValueList.h"

#include <QString>

namespace tremlark {

// What of an early warning the rule compares.
struct TReportFacts
{
    QString QuakeId;      // 地震 ID
    QString Serial;       // 報番号, "第7報"
    bool Drill = false;   // a training or test report
    bool Cancel = false;  // a cancellation
    bool Final = false;   // 最終報
    QString LocalWarning; // 現在地の警報
    QString WarnedAreas;  // 警報地域の数
    QString MaxIntensity; // the class of 最大震度
    QString Epicentre;    // 震央地名
    QString Magnitude;    // マグニチュード

    static TReportFacts Of(const TItemValueList& list);
};

// How a report stands against the last one posted for its earthquake.
struct TReportChange
{
    bool Essential = false;   // goes even into the quota's reserve
    bool Significant = false; // worth a follow-up
};

// last: the earthquake's last posted report, null when none was. A first report, a cancellation,
// a warning issued or withdrawn (現在地の警報 or 警報地域の数) and a final report are essential,
// unless a drill; those and a new class of 最大震度, a new 震央地名 or a magnitude 0.5 or more
// away are significant.
TReportChange CompareReport(const TReportFacts* last, const TReportFacts& report);

// "5弱" and "5-" alike give "5-"; a decimal intensity gives its class; other texts as they are.
QString IntensityClass(const QString& text);

} // namespace tremlark

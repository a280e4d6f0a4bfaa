#pragma once

// Early-warning records: the item value list of one record and the tweet made from it.

#include "quake/ItemValueList.h"
#include "quake/TweetTemplate.h"

#include <QDateTime>
#include <QString>

namespace tremlark {

// Area code of the user's location until the receiver announces another.
inline constexpr int DefaultAreaCode = 350;

// What composition needs beyond the record.
struct TComposeContext
{
    int CurrentAreaCode = DefaultAreaCode;
    QString GoogleMapsURL; // map-link template holding "LatLon"
};

// Map-link template on the build's map service host.
QString DefaultGoogleMapsURL();

// The editor's sample early-warning record.
QString SampleEewRecord();

// Fills list with the 29 (28 without 精度) lines of one early-warning record.
void MakeList(const QString& record, TItemValueList& list, const TComposeContext& context);

// Whole seconds from now until origin + seconds; -1 once that moment has passed; 10000 for
// arrival times outside 0 <= seconds < 600.
int GetYuyoSec(const QDateTime& origin, double seconds);

// Whether a 3-character group of the warned areas equals the area code.
bool KeihoExists(const QString& areas, int currentAreaCode);

// "37.30N 141.20E" -> "37.30,141.20".
QString MapLatLon(const QString& position);

// "【訓練】", "【テスト】", "【キャンセル】" or "" for the report kind (ToolType) text.
QString ReportKindPrefix(const QString& toolType);

// The report-kind prefix and the template rendered against the list; a cancellation is the
// prefix alone, without image.
TRenderedTweet ComposeEew(const TItemValueList& list, const QStringList& eewTemplate);

} // namespace tremlark

/*
 * Turns one comma-separated earthquake early warning record into named display items, then into a
 * message. MakeList fills the item list through FillList, which takes the fields in record order
 * and derives grace times, warning state and map link from them and the context. ComposeEew then
 * reads that list, picks a prefix from ToolType and renders the template. The current time comes
 * from Now(), so the result depends on the clock that is set as well as on the record.
 */
#include "quake/EewComposer.h"

#include "quake/MapImagePath.h"
#include "quake/NumberText.h"
#include "quake/TremlarkCommonUnit.h"

#include <QUrl>

#include <exception>

namespace tremlark {
namespace {

const QString MakeListPlace = QStringLiteral("TOptionsForm.MakeList");

QString TimeOfDay(const QDateTime& time)
{
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("00:00:00");
}

// The code indexes the table directly, so the caller must have checked that it is from 0 to 4.
QString AccuracyText(int code)
{
    static const QString texts[] = {QStringLiteral("グリッドサーチ法（高）"), QStringLiteral("テリトリー法（中）"),
                                    QStringLiteral("警報"), QStringLiteral("キャンセル報"),
                                    QStringLiteral("レベル法（低）")};
    return texts[code];
}

// Grace text of one wave; empty when the arrival cannot be computed.
QString GraceText(const QString& field, const QDateTime& origin, const QString& before, const QString& arrived)
{
    const std::optional<double> seconds = ParseDecimal(field);
    if (!seconds || !origin.isValid())
        return {};
    const int n = GetYuyoSec(origin, *seconds);
    // Both 0, the last second before arrival, and -1, an arrival already past, give the arrived
    // text.
    return n > 0 ? before.arg(n) : arrived;
}

// Each CutField takes the next field off `rest`, so the order of these statements is the record's
// field order. Moving, adding or dropping one shifts every field after it. SampleEewRecord shows
// all the fields in this order.
void FillList(const QString& record, TItemValueList& list, const TComposeContext& context)
{
    QString rest = record;
    list.Add(QStringLiteral("ToolType"), CutField(rest));
    list.Add(QStringLiteral("地震 ID"), CutField(rest));
    list.Add(ReportNumberItem, QStringLiteral("第") + CutField(rest) + QStringLiteral("報"));
    // Any field other than exactly "0" marks the report as final.
    list.Add(QStringLiteral("最終報"), CutField(rest) == QStringLiteral("0") ? QString() : QStringLiteral("(終)"));
    list.Add(QStringLiteral("発表時刻"), TimeOfDay(StrToDateTimeEx2(CutField(rest))));
    list.Add(QStringLiteral("受信時刻"), TimeOfDay(StrToDateTimeEx2(CutField(rest))));
    // Kept as a date, not just as text, because both grace times below count from it.
    const QDateTime origin = StrToDateTimeEx2(CutField(rest));
    list.Add(QStringLiteral("地震発生時刻"), TimeOfDay(origin));
    list.Add(QStringLiteral("震央地名"), CutField(rest));
    list.Add(QStringLiteral("震央コード"), CutField(rest));
    list.Add(QStringLiteral("震源の緯度・経度"), CutField(rest));
    list.Add(QStringLiteral("マグニチュード"), CutField(rest));
    list.Add(QStringLiteral("震源の深さ"), CutField(rest) + QStringLiteral("km"));
    list.Add(QStringLiteral("現在地の予想震度"), CutField(rest));
    list.Add(QStringLiteral("最大震度"), CutField(rest));

    list.Add(QStringLiteral("P波の猶予時間"),
             GraceText(CutField(rest), origin, QStringLiteral("P波到達まで%1秒"), QStringLiteral("P波到達")));
    list.Add(QStringLiteral("S波の猶予時間"),
             GraceText(CutField(rest), origin, QStringLiteral("あと%1秒"), QStringLiteral("到達")));

    // An unreadable or out-of-range code adds no item at all, unlike the other fields, which get a
    // blank or a dash.
    const std::optional<int> accuracy = ParseInteger(CutField(rest));
    if (accuracy && *accuracy >= 0 && *accuracy <= 4)
        list.Add(QStringLiteral("精度"), AccuracyText(*accuracy));

    const QString areas = CutField(rest);
    // Area codes are three characters each with nothing between them: "123456789" holds 3 areas.
    // The count is kept here and listed only after the separator lines.
    const qsizetype areaCount = areas.size() / 3;
    list.Add(QStringLiteral("現在地の警報"),
             KeihoExists(areas, context.CurrentAreaCode) ? QStringLiteral("警報") : QStringLiteral("-"));
    list.Add(QStringLiteral("計算結果"), CutField(rest));

    // Read once, so the date item and the time item cannot disagree across a second.
    const QDateTime now = Now();
    list.Add(QStringLiteral("現在日時"), now.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    list.Add(QStringLiteral("現在時間"), now.toString(QStringLiteral("HH:mm:ss")));

    const QString latLon = MapLatLon(list.Value(QStringLiteral("震源の緯度・経度")));
    QString mapLink;
    if (!latLon.isEmpty()) {
        // The position comes from outside: it may only ever be query data.
        const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(latLon, ","));
        mapLink = QString(context.GoogleMapsURL).replace(QStringLiteral("LatLon"), escaped, Qt::CaseInsensitive);
    }
    list.Add(QStringLiteral("震源地図URL"), mapLink);
    list.Add(MainImageItem, MapImagePath(CutField(rest), MakeListPlace));

    AddSeparatorLines(list);
    list.Add(QStringLiteral("警報地域の数"),
             areaCount == 0 ? QStringLiteral("予報") : QString::number(areaCount) + QStringLiteral("地域に警報"));

    // A certainty of 98 is shown as "98%"; zero, a negative or an unreadable value becomes a dash.
    const std::optional<int> certainty = ParseInteger(CutField(rest));
    list.Add(QStringLiteral("EEW確度"),
             certainty && *certainty > 0 ? QString::number(*certainty) + u'%' : QStringLiteral("-"));

    // Estimates mean nothing unless the calculation result reports normal, so the values listed
    // above are overwritten with dashes. This has to come after they and the result have been
    // added.
    if (!list.Value(QStringLiteral("計算結果")).contains(QStringLiteral("正常"))) {
        const QString dash = QStringLiteral("-");
        list.SetValue(QStringLiteral("P波の猶予時間"), dash);
        list.SetValue(QStringLiteral("S波の猶予時間"), dash);
        list.SetValue(QStringLiteral("現在地の予想震度"), dash);
    }
}

} // namespace

QString DefaultGoogleMapsURL()
{
    // LatLon is the placeholder that FillList replaces with the position, in any letter case.
    return QStringLiteral(WRENPOST_MAPS_HOST) + QStringLiteral("/maps?t=k&ll=36.0,136.0&q=LatLon&z=5");
}

QString SampleEewRecord()
{
    return QStringLiteral("0,20140413181612,7,1,20140413181702,20140413224802,20140413224902,福島県沖,289,"
                          "37.30N 141.20E,5.1,60,1.8,3,80.5,153.2,0,123456789,正常,0001,98");
}

void MakeList(const QString& record, TItemValueList& list, const TComposeContext& context)
{
    try {
        FillList(record, list, context);
    } catch (const std::exception& e) {
        // What was appended so far stays; composition goes on with it.
        WriteErrorLog(MakeListPlace, QString::fromUtf8(e.what()));
    }
}

int GetYuyoSec(const QDateTime& origin, double seconds)
{
    try {
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(seconds >= 0 && seconds < 600))
            return 10000;
        const QDateTime arrival = origin.addMSecs(static_cast<qint64>(RoundHalfEven(seconds)) * 1000);
        const QDateTime now = Now();
        if (now > arrival)
            return -1;
        return static_cast<int>(now.msecsTo(arrival) / 1000);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.MakeList.GetYuyoSec"), QString::fromUtf8(e.what()));
        return 10000;
    }
}

bool KeihoExists(const QString& areas, int currentAreaCode)
{
    try {
        const QString code = QString::number(currentAreaCode);
        // Steps by whole codes, so digits that straddle two codes do not match: 234 is not found
        // in "123456789", but 456 is. An empty list gives false.
        for (qsizetype i = 0; i < areas.size(); i += 3) {
            if (QStringView(areas).mid(i, 3) == code)
                return true;
        }
        return false;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.MakeList.KeihoExists"), QString::fromUtf8(e.what()));
        return false;
    }
}

// Makes the form a map query takes: "37.30N 141.20E" becomes "37.30,141.20". An empty position
// stays empty, which FillList uses to leave the map link blank.
QString MapLatLon(const QString& position)
{
    QString text = position;
    text.remove(QStringLiteral("位置:"), Qt::CaseInsensitive);
    text.replace(u' ', u',');
    text.remove(QChar(u'N'), Qt::CaseInsensitive);
    text.remove(QChar(u'E'), Qt::CaseInsensitive);
    return text;
}

QString ReportKindPrefix(const QString& toolType)
{
    // An unreadable type counts as 0 and, like any other number not listed, gets no prefix.
    switch (ParseInteger(toolType).value_or(0)) {
    case 1:
        return QStringLiteral("【訓練】");
    case 2:
        return QStringLiteral("【テスト】");
    case 3:
        return QStringLiteral("【キャンセル】");
    default:
        return {};
    }
}

TRenderedTweet ComposeEew(const TItemValueList& list, const QStringList& eewTemplate)
{
    const QString toolType = list.Value(QStringLiteral("ToolType"));
    const QString prefix = ReportKindPrefix(toolType);
    // A cancellation is the prefix alone; the template is skipped, so no earthquake details go out
    // with it.
    if (ParseInteger(toolType) == 3)
        return {prefix, QString()};
    return RenderTemplate(prefix, eewTemplate, list);
}

} // namespace tremlark

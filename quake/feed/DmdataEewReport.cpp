/*
 * Turns one parsed early-warning document into a record, taking head fields from the envelope
 * where the document leaves them empty. The head is settled first; a cancellation then returns
 * early, and other reports go on to origin, hypocentre and intensities. Details that are absent or
 * unusable are mostly left out, while a body that is no object, a missing event id or a bad serial
 * throws. The origin has to be set before the arrival at the chosen sub-area, which is counted
 * from it.
 */
#include "DmdataEewReport.h"

#include "FeedTime.h"
#include "IntensityScale.h"
#include "JsonFields.h"
#include "quake/Clock.h"

#include <QStringList>

#include <cmath>
#include <stdexcept>
#include <string>

namespace tremlark::feed {
namespace {

using nlohmann::json;

const QString ArrivedCondition = QStringLiteral("既に主要動到達と推測");
const QString AssumedHypocentre = QStringLiteral("仮定震源要素");

QString Either(const QString& first, const QString& second)
{
    return first.isEmpty() ? second : first;
}

// The order of the checks decides: a cancelled report with status 試験 comes out as Test, not
// Cancellation. ReadDmdataEew therefore branches on its own cancelled flag rather than on this
// kind.
TReportKind KindOf(const QString& status, bool headTest, bool cancelled)
{
    // A drill stays a drill even when it is cancelled, so that none can pass for a real report.
    if (status == u"訓練")
        return TReportKind::Training;
    if (status == u"試験" || headTest)
        return TReportKind::Test;
    return cancelled ? TReportKind::Cancellation : TReportKind::Normal;
}

// The sign moves into the letter: with N and S, 35.5 gives "35.50N" and -12.25 gives "12.25S".
// Zero takes the positive letter.
QString Degrees(std::optional<double> value, QChar positive, QChar negative)
{
    if (!value)
        return {};
    return QString::number(std::abs(*value), 'f', 2) + (*value < 0 ? negative : positive);
}

QString PositionOf(const json& hypocentre)
{
    const json* coordinate = JsonObject(hypocentre, "coordinate");
    if (!coordinate)
        return {};
    const json* latitude = JsonObject(*coordinate, "latitude");
    const json* longitude = JsonObject(*coordinate, "longitude");
    if (!latitude || !longitude)
        return {};
    const std::optional<double> lat = JsonNumber(*latitude, "value");
    const std::optional<double> lon = JsonNumber(*longitude, "value");
    // Half a position or one out of range is dropped whole, so the text holds both coordinates or
    // is empty.
    if (!lat || !lon || std::abs(*lat) > 90 || std::abs(*lon) > 180)
        return {};
    return Degrees(lat, u'N', u'S') + u' ' + Degrees(lon, u'E', u'W');
}

// The agency's epicentre accuracy (accuracy.epicenters[0]) as the receiver's 精度 code.
QString AccuracyOf(const json& hypocentre)
{
    const json* accuracy = JsonObject(hypocentre, "accuracy");
    const json* epicentres = accuracy ? JsonMember(*accuracy, "epicenters") : nullptr;
    // The emptiness check must come before the [0] below, since indexing past the end of a const
    // JSON array is undefined.
    if (!epicentres || !epicentres->is_array() || epicentres->empty())
        return {};
    const QString code = JsonText((*epicentres)[0]);
    // 1: a P/S level exceeded, IPF from one station or an assumed hypocentre -> レベル法（低）
    // 2: IPF from two stations; 5: NIED's system with four stations or fewer -> テリトリー法（中）
    // 3, 4: IPF from three or more stations; 6: NIED's with five or more; 7, 8: EPOS -> グリッドサーチ法（高）
    // 0 (unknown) and anything else: no 精度 line.
    if (code == u"1")
        return QStringLiteral("4");
    if (code == u"2" || code == u"5")
        return QStringLiteral("1");
    if (code == u"3" || code == u"4" || code == u"6" || code == u"7" || code == u"8")
        return QStringLiteral("0");
    return {};
}

bool IsAreaCode(const QString& text)
{
    if (text.size() != 3)
        return false;
    // Compared with the ASCII digits because QChar::isDigit would also let full-width ones
    // through.
    for (const QChar ch : text)
        if (ch < u'0' || ch > u'9')
            return false;
    return true;
}

// The codes are joined without a separator, "390" and "391" giving "390391". That can be split
// again only because IsAreaCode admits exactly three digits. Repeats are dropped and the
// document's order is kept.
QString WarnedAreasOf(const json& body)
{
    const json* regions = JsonMember(body, "regions");
    if (!regions || !regions->is_array())
        return {};
    QStringList codes;
    for (const json& region : *regions) {
        const QString code = JsonText(region, "code");
        if (IsAreaCode(code) && !codes.contains(code))
            codes.append(code);
    }
    return codes.join(QString());
}

std::optional<TIntensityClass> ClassOf(const json& range, const char* key)
{
    return DmdataIntensity(JsonText(range, key).toStdString());
}

QString MaxIntensityOf(const json* intensity)
{
    const json* range = intensity ? JsonObject(*intensity, "forecastMaxInt") : nullptr;
    if (!range)
        return QStringLiteral("不明");
    // An upper end of "over" is handed on as a flag of its own, beside the two classes.
    return MaxIntensityText(ClassOf(*range, "from"), ClassOf(*range, "to"), JsonText(*range, "to") == u"over");
}

// The result points into the document and is valid only while that lives. Null means no list or no
// entry for the code.
const json* AreaRegion(const json* intensity, int areaCode)
{
    const json* regions = intensity ? JsonMember(*intensity, "regions") : nullptr;
    if (!regions || !regions->is_array())
        return nullptr;
    for (const json& region : *regions) {
        bool ok = false;
        const int code = JsonText(region, "code").toInt(&ok);
        // An empty or non-numeric code converts to 0, so without ok it would match an areaCode of
        // 0.
        if (ok && code == areaCode)
            return &region;
    }
    return nullptr;
}

// Seconds from the record's origin to the main shaking the agency issued for the sub-area.
QString SArrivalOf(const json& region, const QDateTime& origin)
{
    // Tested before the PLUM flag, so a sub-area already reached gives "0" even when PLUM forecast
    // it.
    if (JsonText(region, "condition") == ArrivedCondition)
        return QStringLiteral("0");
    // For a sub-area forecast by PLUM the time is when PLUM first forecast it, not an arrival.
    if (JsonFlag(region, "isPlum"))
        return {};
    const QDateTime arrival = ParseIsoTime(JsonText(region, "arrivalTime"));
    if (!arrival.isValid() || !origin.isValid())
        return {};
    // An arrival 12.5 s after the origin is 12500 ms and gives "12.5"; one at or before the origin
    // gives "0", never a negative number.
    const double seconds = static_cast<double>(origin.msecsTo(arrival)) / 1000.0;
    return seconds <= 0 ? QStringLiteral("0") : QString::number(seconds, 'f', 1);
}

int SerialOf(const QString& text)
{
    bool ok = false;
    const int serial = text.trimmed().toInt(&ok);
    // Empty text fails the conversion too, so a report with no serial in either place throws,
    // cancellations included. The message quotes at most 20 characters of the text.
    if (!ok || serial < 0)
        throw std::runtime_error("eew-information serial \"" + text.left(20).toStdString() + "\" is not a number");
    return serial;
}

} // namespace

std::optional<TEewRecord> ReadDmdataEew(const json& document, const TDmdataEnvelope& envelope,
                                        const TFeedReaderOptions& options, QString* note)
{
    if (!document.is_object())
        throw std::runtime_error("eew-information body is not a JSON object");
    // The documented document holds its head beside "body"; a bare body stands for itself.
    const json* bodyMember = JsonObject(document, "body");
    const json& body = bodyMember ? *bodyMember : document;

    const QString status = Either(JsonText(document, "status"), envelope.Status);
    const QString infoType = Either(JsonText(document, "infoType"), envelope.InfoType);
    // Either sign is enough: the flag in the body or the head's information type.
    const bool cancelled = JsonFlag(body, "isCanceled") || infoType == u"取消";
    const json* earthquake = JsonObject(body, "earthquake");
    // A cancellation may come without an earthquake. For every other report this check is what
    // allows earthquake to be dereferenced further down.
    if (!cancelled && !earthquake) {
        if (note)
            *note = QStringLiteral("eew-information without an earthquake (a distribution test)");
        return std::nullopt;
    }

    TEewRecord record;
    record.Kind = KindOf(status, envelope.Test, cancelled);
    record.EarthquakeId = Either(JsonText(document, "eventId"), envelope.EventId).trimmed();
    if (record.EarthquakeId.isEmpty())
        throw std::runtime_error("eew-information without an eventId");
    record.Serial = SerialOf(Either(JsonText(document, "serialNo"), envelope.Serial));
    // A cancellation counts as final even when the body does not carry isLastInfo.
    record.Final = cancelled || JsonFlag(body, "isLastInfo");
    record.Announced = ParseIsoTime(Either(JsonText(document, "reportDateTime"), envelope.ReportDateTime));
    record.Received = Now();

    if (cancelled) {
        // A cancellation says no more than which report it takes back.
        record.Accuracy = QStringLiteral("3");
        record.Computation.clear();
        return record;
    }

    const json* hypocentre = JsonObject(*earthquake, "hypocenter");
    // A named local, because hypo is a reference and needs an object that outlives it. With it a
    // missing hypocentre goes through the same lookups below, without null checks.
    const json emptyObject = json::object();
    const json& hypo = hypocentre ? *hypocentre : emptyObject;
    const bool assumed = JsonText(*earthquake, "condition") == AssumedHypocentre;

    record.Origin = ParseIsoTime(JsonText(*earthquake, "originTime"));
    // Without a readable origin time the earthquake's own arrivalTime stands in, and SArrivalOf
    // then counts its seconds from that.
    if (!record.Origin.isValid())
        record.Origin = ParseIsoTime(JsonText(*earthquake, "arrivalTime"));
    record.EpicentreName = JsonText(hypo, "name");
    record.EpicentreCode = JsonText(hypo, "code");
    record.Position = PositionOf(hypo);
    if (const json* magnitude = JsonObject(*earthquake, "magnitude"); magnitude && !assumed) {
        // An assumed hypocentre carries a magnitude of 1.0 that means nothing.
        if (const std::optional<double> value = JsonNumber(*magnitude, "value"))
            record.Magnitude = QString::number(*value, 'f', 1);
    }
    if (const json* depth = JsonObject(hypo, "depth")) {
        // A depth of 0 is kept and a negative one is dropped. The value is rounded to a whole
        // number, 9.6 giving "10".
        if (const std::optional<double> value = JsonNumber(*depth, "value"); value && *value >= 0)
            record.Depth = QString::number(std::lround(*value));
    }

    const json* intensity = JsonObject(body, "intensity");
    record.MaxIntensity = MaxIntensityOf(intensity);
    // When the configured sub-area is not listed, AreaIntensity and SArrival both stay as the
    // record was created.
    if (const json* region = AreaRegion(intensity, options.AreaCode)) {
        if (const json* range = JsonObject(*region, "forecastMaxInt")) {
            // Only the lower end of the forecast range is used here; without a readable one the
            // intensity is left alone, but the arrival below is still set.
            if (const std::optional<TIntensityClass> from = ClassOf(*range, "from"))
                record.AreaIntensity = IntensityLowerBound(*from);
        }
        record.SArrival = SArrivalOf(*region, record.Origin);
    }
    record.Accuracy = AccuracyOf(hypo);
    // Taken from the regions directly under the body, a different list from the one under
    // intensity that AreaRegion searches.
    record.WarnedAreas = WarnedAreasOf(body);
    return record;
}

} // namespace tremlark::feed

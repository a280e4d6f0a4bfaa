#include "P2pquakeEewReport.h"

#include "AreaCodes.h"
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

constexpr int OverScale = 99; // scaleTo "～程度以上"

// The warning codes of an area: main shaking not yet arrived, already arrived, or no arrival
// forecast (PLUM).
const QString NotArrived = QStringLiteral("10");
const QString Arrived = QStringLiteral("11");

TReportKind KindOf(bool test, bool cancelled)
{
    // A test stays a test even when it is cancelled, so that none can pass for a real report.
    if (test)
        return TReportKind::Test;
    return cancelled ? TReportKind::Cancellation : TReportKind::Normal;
}

// P2P writes "no hypocentre" as -200 (position) and -1 (depth, magnitude).
std::optional<double> Present(const json& object, const char* key, double lowest)
{
    const std::optional<double> value = JsonNumber(object, key);
    if (!value || *value < lowest)
        return std::nullopt;
    return value;
}

QString Degrees(double value, QChar positive, QChar negative)
{
    return QString::number(std::abs(value), 'f', 2) + (value < 0 ? negative : positive);
}

// Scales as P2P sends them ("45.0"): only the integer part counts.
std::optional<int> ScaleOf(const json& area, const char* key)
{
    const std::optional<double> value = JsonNumber(area, key);
    if (!value || std::abs(*value) > 1000)
        return std::nullopt;
    return static_cast<int>(std::trunc(*value));
}

int SerialOf(const QString& text)
{
    bool ok = false;
    const int serial = text.trimmed().toInt(&ok);
    if (!ok || serial < 0)
        throw std::runtime_error("P2P 556 serial \"" + text.left(20).toStdString() + "\" is not a number");
    return serial;
}

struct TAreaForecast
{
    std::optional<TIntensityClass> From;
    std::optional<TIntensityClass> To;
    bool Over = false;
};

TAreaForecast ForecastOf(const json& area)
{
    TAreaForecast forecast;
    if (const std::optional<int> from = ScaleOf(area, "scaleFrom"))
        forecast.From = P2pquakeIntensity(*from);
    if (const std::optional<int> to = ScaleOf(area, "scaleTo")) {
        forecast.Over = *to == OverScale;
        forecast.To = P2pquakeIntensity(*to);
    }
    return forecast;
}

// Higher lower class first, then the higher upper class, "over" above any.
bool Above(const TAreaForecast& a, const TAreaForecast& b)
{
    if (a.From != b.From)
        return a.From.value_or(-1) > b.From.value_or(-1);
    const int upperA = a.Over ? 100 : a.To.value_or(-1);
    const int upperB = b.Over ? 100 : b.To.value_or(-1);
    return upperA > upperB;
}

QString SArrivalOf(const json& area, const QDateTime& origin)
{
    const QString kind = JsonText(area, "kindCode");
    if (kind == Arrived)
        return QStringLiteral("0");
    if (kind != NotArrived && !kind.isEmpty())
        return {}; // 19: PLUM forecasts no arrival
    const QDateTime arrival = ParseJapanTime(JsonText(area, "arrivalTime"));
    if (!arrival.isValid() || !origin.isValid())
        return {};
    const double seconds = static_cast<double>(origin.msecsTo(arrival)) / 1000.0;
    return seconds <= 0 ? QStringLiteral("0") : QString::number(seconds, 'f', 1);
}

} // namespace

TEewRecord ReadP2pquakeEew(const json& object, const TFeedReaderOptions& options)
{
    const json* issue = JsonObject(object, "issue");
    if (!issue)
        throw std::runtime_error("P2P 556 without its issue");
    const bool cancelled = JsonFlag(object, "cancelled");

    TEewRecord record;
    record.Kind = KindOf(JsonFlag(object, "test"), cancelled);
    record.EarthquakeId = JsonText(*issue, "eventId").trimmed();
    if (record.EarthquakeId.isEmpty())
        throw std::runtime_error("P2P 556 without an eventId");
    record.Serial = SerialOf(JsonText(*issue, "serial"));
    // P2P does not say which report is the last; a cancellation is.
    record.Final = cancelled;
    record.Announced = ParseJapanTime(JsonText(*issue, "time"));
    record.Received = Now();
    if (cancelled) {
        record.Accuracy = QStringLiteral("3");
        record.Computation.clear();
        return record;
    }

    const json emptyObject = json::object();
    const json* earthquake = JsonObject(object, "earthquake");
    const json& quake = earthquake ? *earthquake : emptyObject;
    const json* hypocentre = JsonObject(quake, "hypocenter");
    const json& hypo = hypocentre ? *hypocentre : emptyObject;
    const bool assumed = JsonText(quake, "condition") == u"仮定震源要素";

    if (!assumed)
        record.Origin = ParseJapanTime(JsonText(quake, "originTime"));
    if (!record.Origin.isValid())
        record.Origin = ParseJapanTime(JsonText(quake, "arrivalTime"));
    record.EpicentreName = JsonText(hypo, "name");
    // P2P names the epicentre without the agency's code.
    const std::optional<double> lat = Present(hypo, "latitude", -90);
    const std::optional<double> lon = Present(hypo, "longitude", -180);
    if (lat && lon && *lat <= 90 && *lon <= 180)
        record.Position = Degrees(*lat, u'N', u'S') + u' ' + Degrees(*lon, u'E', u'W');
    if (const std::optional<double> magnitude = Present(hypo, "magnitude", 0); magnitude && !assumed)
        record.Magnitude = QString::number(*magnitude, 'f', 1);
    if (const std::optional<double> depth = Present(hypo, "depth", 0))
        record.Depth = QString::number(static_cast<long long>(std::trunc(*depth)));

    // Every area of a 556 is under the warning.
    QStringList warned;
    std::optional<TAreaForecast> highest;
    const json* areas = JsonMember(object, "areas");
    if (areas && areas->is_array()) {
        for (const json& area : *areas) {
            const TAreaForecast forecast = ForecastOf(area);
            if (!highest || Above(forecast, *highest))
                highest = forecast;
            const std::optional<int> code = AreaCodeOfName(JsonText(area, "name"));
            if (!code)
                continue;
            const QString codeText = QString::number(*code);
            if (!warned.contains(codeText))
                warned.append(codeText);
            if (*code == options.AreaCode) {
                if (forecast.From)
                    record.AreaIntensity = IntensityLowerBound(*forecast.From);
                record.SArrival = SArrivalOf(area, record.Origin);
            }
        }
    }
    record.WarnedAreas = warned.join(QString());
    // P2P carries no maximum of its own: the highest forecast among the warned areas stands for it.
    record.MaxIntensity =
        highest ? MaxIntensityText(highest->From, highest->To, highest->Over) : QStringLiteral("不明");
    // P2P carries no accuracy; every 556 is a warning.
    record.Accuracy = QStringLiteral("2");
    return record;
}

} // namespace tremlark::feed

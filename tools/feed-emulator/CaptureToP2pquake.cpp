/*
 * Turns the stored telegrams of one event into JSON texts, one for each warning or cancellation,
 * in the order given. Lookups go through Get, which answers null for an absent member, and the
 * small converters turn that null into their own mark for a missing value: a null time, -1 or
 * -200. A telegram that cannot be read ends the whole conversion with a runtime_error, so the
 * caller gets no partial list.
 */
#include "feedemulator/CaptureToP2pquake.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <map>
#include <stdexcept>

namespace feedemulator {
namespace {

using TJson = nlohmann::ordered_json;

constexpr int ReceivedAfterIssueMs = 500; // P2P's "time" is when it received the report

// A member, or null when there is none: a const document's operator[] must not be asked for one
// it lacks.
const TJson& Get(const TJson& json, const char* name)
{
    // Static, because a reference to it is returned. Null is not an object either, so nested calls
    // such as Get(Get(a, "x"), "y") stay valid when "x" is absent.
    static const TJson none;
    if (!json.is_object())
        return none;
    const auto found = json.find(name);
    return found == json.end() ? none : *found;
}

// "2024-01-01T16:10:10+09:00" -> "2024/01/01 16:10:10", in Japan time as P2P writes it.
QDateTime ParseIso(const TJson& text)
{
    // An invalid QDateTime stands for a missing time, and P2pTime writes it as null.
    if (!text.is_string())
        return {};
    return QDateTime::fromString(QString::fromStdString(text.get<std::string>()), Qt::ISODate);
}

TJson P2pTime(const QDateTime& time, bool milliseconds = false)
{
    if (!time.isValid())
        return nullptr;
    const QString format =
        milliseconds ? QStringLiteral("yyyy/MM/dd HH:mm:ss.zzz") : QStringLiteral("yyyy/MM/dd HH:mm:ss");
    // A fixed offset of nine hours serves because Japan has no summer time: 07:10:10 UTC is
    // written as 16:10:10.
    return time.toTimeZone(QTimeZone(9 * 3600)).toString(format).toStdString();
}

// The agency's intensity classes as P2P's scale numbers.
double Scale(const TJson& intensity)
{
    // A forecast from "5-" to "6+" becomes 45 to 60. Text outside this table gives -1, as does a
    // value that is not a string.
    static const std::map<std::string, double> scales = {{"0", 0},   {"1", 10},  {"2", 20},   {"3", 30},
                                                         {"4", 40},  {"5-", 45}, {"5+", 50},  {"6-", 55},
                                                         {"6+", 60}, {"7", 70},  {"over", 99}};
    if (!intensity.is_string())
        return -1;
    const auto found = scales.find(intensity.get<std::string>());
    return found == scales.end() ? -1 : found->second;
}

// Takes a JSON number or a number written as text, and gives the caller's own mark for a missing
// value otherwise.
double Number(const TJson& text, double missing)
{
    if (text.is_number())
        return text.get<double>();
    if (!text.is_string())
        return missing;
    try {
        // stod throws on text that does not start with a number and on one out of range; both end
        // as missing.
        return std::stod(text.get<std::string>());
    } catch (const std::exception&) {
        return missing;
    }
}

// "石川県能登" -> "石川": the prefecture its name starts with, if the warned prefectures hold it.
std::string Prefecture(const std::string& areaName, const TJson& warnedPrefectures)
{
    const QString name = QString::fromStdString(areaName);
    for (const QChar suffix : {QChar(u'県'), QChar(u'都'), QChar(u'府')}) {
        const qsizetype at = name.indexOf(suffix);
        // The suffix must be the third or fourth character. In "京都府" the 都 at index 1 is passed
        // over and 府 at index 2 gives "京都"; "神奈川県" has its suffix at index 3. A suffix that is not
        // found is at -1 and is skipped too.
        if (at < 2 || at > 3)
            continue;
        const std::string prefecture = name.left(at).toStdString();
        if (warnedPrefectures.is_array())
            for (const auto& warned : warnedPrefectures)
                if (warned.value("name", "") == prefecture)
                    return prefecture;
    }
    return {};
}

TJson Earthquake(const TJson& earthquake)
{
    const TJson& hypocenter = Get(earthquake, "hypocenter");
    const QDateTime arrival = ParseIso(Get(earthquake, "arrivalTime"));
    // Without an originTime the arrival time stands in; one that is present but unreadable becomes
    // null instead.
    const QDateTime origin = earthquake.contains("originTime") ? ParseIso(Get(earthquake, "originTime")) : arrival;
    TJson p2p;
    p2p["condition"] = earthquake.value("condition", "");
    // -200 lies outside the range of latitudes and longitudes, so it cannot be taken for a real
    // coordinate; 0 could be.
    p2p["hypocenter"] = {
        {"name", hypocenter.value("name", "")},
        {"reduceName", hypocenter.contains("reduce") ? Get(hypocenter, "reduce").value("name", "") : ""},
        {"latitude", Number(Get(Get(Get(hypocenter, "coordinate"), "latitude"), "value"), -200)},
        {"longitude", Number(Get(Get(Get(hypocenter, "coordinate"), "longitude"), "value"), -200)},
        {"depth", Number(Get(Get(hypocenter, "depth"), "value"), -1)},
        {"magnitude", Number(Get(Get(earthquake, "magnitude"), "value"), -1)}};
    p2p["originTime"] = P2pTime(origin);
    p2p["arrivalTime"] = P2pTime(arrival);
    return p2p;
}

TJson Areas(const TJson& body)
{
    TJson areas = TJson::array();
    // A body without intensity, such as a cancellation may have, gives an empty array and not
    // null.
    if (!body.contains("intensity"))
        return areas;
    // value() returns a copy, which the loop keeps alive until it ends.
    for (const auto& region : Get(body, "intensity").value("regions", TJson::array())) {
        if (!region.value("isWarning", false))
            continue;
        TJson area;
        area["pref"] = Prefecture(region.value("name", ""), body.value("prefectures", TJson::array()));
        area["name"] = region.value("name", "");
        area["scaleFrom"] = Scale(Get(Get(region, "forecastMaxInt"), "from"));
        area["scaleTo"] = Scale(Get(Get(region, "forecastMaxInt"), "to"));
        area["kindCode"] = Get(region, "kind").value("code", "");
        area["arrivalTime"] =
            region.contains("arrivalTime") ? P2pTime(ParseIso(Get(region, "arrivalTime"))) : TJson(nullptr);
        areas.push_back(area);
    }
    return areas;
}

} // namespace

std::vector<std::string> CaptureToP2pquake(const std::vector<TDmdataTelegram>& telegrams, const std::string& eventId)
{
    std::vector<std::string> objects;
    for (const TDmdataTelegram& telegram : telegrams) {
        try {
            const TJson document = TJson::parse(telegram.Document, nullptr, false);
            // Parsing is told not to throw, so broken JSON arrives here as a discarded value,
            // which is not an object.
            if (!document.is_object() || !document.contains("body"))
                throw std::runtime_error("a telegram of the capture is not a document with a body");
            if (document.value("eventId", "") != eventId)
                continue;
            const TJson& body = Get(document, "body");
            // Read before the warning test, since a cancellation is kept even when it has no
            // isWarning.
            const bool cancelled = body.value("isCanceled", false);
            // P2P carries the warnings only.
            if (!cancelled && !body.value("isWarning", false))
                continue;
            const QDateTime issued = ParseIso(Get(document, "reportDateTime"));
            TJson object;
            // Derived from the document's text alone, so the same telegram has the same id on
            // every run: the first 24 of the hash's 64 hex digits.
            object["id"] =
                QCryptographicHash::hash(QByteArray::fromStdString(telegram.Document), QCryptographicHash::Sha256)
                    .toHex()
                    .left(24)
                    .toStdString();
            object["code"] = 556;
            // An issue time of 16:10:10 gives 16:10:10.500 here. An invalid time stays invalid
            // through addMSecs and becomes null.
            object["time"] = P2pTime(issued.addMSecs(ReceivedAfterIssueMs), true);
            // A missing status counts as a test as well.
            object["test"] = document.value("status", "") != "通常";
            if (!cancelled)
                object["earthquake"] = Earthquake(Get(body, "earthquake"));
            object["issue"] = {
                {"time", P2pTime(issued)}, {"eventId", eventId}, {"serial", document.value("serialNo", "")}};
            object["cancelled"] = cancelled;
            object["areas"] = Areas(body);
            // Invalid UTF-8 is replaced here; the default handler would throw.
            objects.push_back(object.dump(-1, ' ', false, TJson::error_handler_t::replace));
        } catch (const nlohmann::json::exception& error) {
            throw std::runtime_error(std::string("a telegram of the capture cannot be read: ") + error.what());
        }
    }
    return objects;
}

} // namespace feedemulator

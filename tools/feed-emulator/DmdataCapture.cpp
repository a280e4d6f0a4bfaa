// LoadDmdataCapture: a capture of eew-information bodies made into whole telegrams again.
#include "TelegramBody.h"
#include "feedemulator/FeedEmulator.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace feedemulator {
namespace {

using TJson = nlohmann::ordered_json;

constexpr qint64 ReplayedCaptureMs = 10LL * 60 * 1000; // a capture further than this from the event was replayed

// One early-warning line held between reading and building, because the lines must be sorted
// before they can be numbered.
struct TCaptured
{
    // Stays 0 when the line has no integer timestamp, which sorts it ahead of lines with a
    // positive one.
    long long CapturedMs = 0;
    // Counted from 1 and stored, since sorting loses the position that an error message has to
    // name.
    std::size_t Line = 0;
    TJson Body;
    std::optional<std::string> ArrivalTime; // none: a cancellation
};

// "2024-01-01T16:10:10+09:00" -> "20240101161010": the agency's eventId is the detection time.
std::string EventIdFromArrival(const std::string& arrival)
{
    std::string digits;
    // The first 19 characters end with the seconds. The offset after them would add four more
    // digits.
    for (char c : arrival.substr(0, 19))
        if (c >= '0' && c <= '9')
            digits += c;
    // Four digits for the year and two for each of the other five parts make 14; a shortened text
    // falls below that. The digits are taken as written, with no conversion between time zones.
    if (digits.size() != 14)
        throw std::runtime_error("arrivalTime not readable: " + arrival);
    return digits;
}

QString JapanTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone(9 * 3600)).toString(Qt::ISODate);
}

QString UtcTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(Qt::ISODate);
}

// Unlike the two functions above it can fail: an unreadable time stops the load and does not turn
// into a wrong one.
qint64 ParseTime(const std::string& text)
{
    const QDateTime time = QDateTime::fromString(QString::fromStdString(text), Qt::ISODate);
    if (!time.isValid())
        throw std::runtime_error("time not readable: " + text);
    return time.toMSecsSinceEpoch();
}

} // namespace

// Works in two passes. The first reads and filters the lines, the second walks them in order of
// capture and gives each its event, serial number and report time. The sort between them is needed
// because serials count upwards and a cancellation takes its event from the telegram before it.
std::vector<TDmdataTelegram> LoadDmdataCapture(const std::filesystem::path& ndjson)
{
    std::ifstream in(ndjson);
    if (!in)
        throw std::runtime_error("cannot read " + ndjson.string());
    std::vector<TCaptured> lines;
    std::string text;
    // Blank and skipped lines are counted too, so the number in a message matches the line in the
    // file.
    for (std::size_t number = 1; std::getline(in, text); ++number) {
        // The carriage return is included so that an empty line in a file with Windows line ends
        // is still skipped.
        if (text.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        const TJson line = TJson::parse(text, nullptr, false);
        // Broken JSON is reported here as well, because the parser returns a discarded value and
        // does not throw.
        if (!line.is_object())
            throw std::runtime_error(ndjson.string() + ":" + std::to_string(number) + ": not a JSON object");
        const auto type = line.find("type");
        const auto data = line.find("data");
        // quake_info lines and lines with an empty data carry no early warning.
        if (type == line.end() || *type != "eew" || data == line.end() || !data->is_object())
            continue;
        TCaptured captured;
        captured.Line = number;
        captured.Body = *data;
        if (const auto timestamp = line.find("timestamp"); timestamp != line.end() && timestamp->is_number_integer())
            captured.CapturedMs = timestamp->get<long long>();
        const auto earthquake = data->find("earthquake");
        if (earthquake != data->end() && earthquake->is_object() && earthquake->contains("arrivalTime") &&
            (*earthquake)["arrivalTime"].is_string())
            captured.ArrivalTime = (*earthquake)["arrivalTime"].get<std::string>();
        lines.push_back(std::move(captured));
    }
    // In the order the service sent them: the capture has a line or two out of order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TCaptured& a, const TCaptured& b) { return a.CapturedMs < b.CapturedMs; });

    // Keyed by eventId, so events whose telegrams are interleaved keep separate serials and times.
    std::map<std::string, int> serials;
    std::map<std::string, qint64> firstCaptured, arrivalMs;
    std::optional<std::string> previousEvent;
    std::vector<TDmdataTelegram> telegrams;
    for (const TCaptured& captured : lines) {
        // Decides only how the telegram is labelled; which event it belongs to follows from the
        // arrival time below.
        const bool cancelled = captured.Body.value("isCanceled", false);
        std::string eventId;
        if (captured.ArrivalTime) {
            eventId = EventIdFromArrival(*captured.ArrivalTime);
        } else if (previousEvent) {
            // A cancellation names no earthquake: it cancels the one of the telegram just before it.
            eventId = *previousEvent;
        } else {
            throw std::runtime_error(ndjson.string() + ":" + std::to_string(captured.Line) +
                                     ": a telegram without an earthquake comes first");
        }
        // Set for cancellations too, so a second one in a row goes to the same event.
        previousEvent = eventId;
        // A new key starts at 0, so the first telegram of an event gets serial 1.
        const int serial = ++serials[eventId];
        // Fixed by the event's first telegram; the gaps of a replayed capture are measured from
        // it.
        if (!firstCaptured.count(eventId)) {
            firstCaptured[eventId] = captured.CapturedMs;
            arrivalMs[eventId] = captured.ArrivalTime ? ParseTime(*captured.ArrivalTime) : captured.CapturedMs;
        }
        // A live capture's time is the report's; a replayed one keeps its gaps from the detection.
        qint64 reportMs = captured.CapturedMs;
        // For a detection at 16:10:10 and a capture days later, the first telegram reports
        // 16:10:10 and one captured 3 seconds after it 16:10:13. A distance of exactly ten minutes
        // still counts as live.
        if (std::llabs(captured.CapturedMs - arrivalMs[eventId]) > ReplayedCaptureMs)
            reportMs = arrivalMs[eventId] + (captured.CapturedMs - firstCaptured[eventId]);
        // The times are written in whole seconds, so 10.750 s becomes 10 s.
        reportMs -= reportMs % 1000;

        TJson document;
        // Made from the event and serial and not from the content, so loading the same capture
        // again gives the same value.
        document["_originalId"] =
            QCryptographicHash::hash(QByteArray::fromStdString(eventId + "/" + std::to_string(serial)),
                                     QCryptographicHash::Sha256)
                .toHex()
                .left(48)
                .toStdString();
        document["_schema"] = {{"type", "eew-information"}, {"version", "1.0.0"}};
        document["type"] = "緊急地震速報（地震動予報）"; // VXSE45, warning or not
        document["title"] = "緊急地震速報（地震動予報）";
        document["status"] = "通常";
        document["infoType"] = cancelled ? "取消" : "発表";
        document["editorialOffice"] = "気象庁本庁";
        document["publishingOffice"] = TJson::array({"気象庁"});
        // The same instant as reportDateTime, but written in UTC.
        document["pressDateTime"] = UtcTime(reportMs).toStdString();
        document["reportDateTime"] = JapanTime(reportMs).toStdString();
        document["targetDateTime"] = JapanTime(reportMs).toStdString();
        document["eventId"] = eventId;
        document["serialNo"] = std::to_string(serial);
        document["infoKind"] = "緊急地震速報";
        document["infoKindVersion"] = "1.0_0";
        // contains() comes first because operator[] on a const object requires the key to exist.
        document["headline"] = cancelled && captured.Body.contains("text") ? captured.Body["text"] : TJson(nullptr);
        document["body"] = captured.Body;

        TDmdataTelegram telegram;
        telegram.Document = document.dump(-1, ' ', false, TJson::error_handler_t::replace);
        // Computed from the finished text, so Document must not change after this.
        telegram.Id = EncodeTelegramBody(QByteArray::fromStdString(telegram.Document)).Id.toStdString();
        // The time of capture as recorded, not the report time worked out above.
        telegram.CapturedMs = captured.CapturedMs;
        telegrams.push_back(std::move(telegram));
    }
    return telegrams;
}

} // namespace feedemulator

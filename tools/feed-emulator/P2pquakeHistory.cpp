/*
 * Stores P2P objects and answers history queries over them. Add parses the text, reads the
 * object's time once and gives it a rising sequence number. Answer filters and sorts pointers to
 * the stored items and copies out one page, so the store itself stays in order of arrival.
 * ParseQuery produces the query that Answer takes, and its range checks keep Offset and Limit from
 * being negative, which Answer relies on when it casts them to size_t.
 */
#include "P2pquakeHistory.h"

#include <QDateTime>
#include <QTimeZone>
#include <QUrlQuery>

#include <algorithm>
#include <stdexcept>

namespace feedemulator {
namespace {

// "2006/01/02 15:04:05.999", Japan time as the service writes it.
qint64 TimeMs(const nlohmann::ordered_json& object)
{
    const auto time = object.find("time");
    if (time == object.end() || !time->is_string())
        return 0;
    const QString text = QString::fromStdString(time->get<std::string>());
    // fromString needs the whole text to fit, so a time without milliseconds fails the first
    // format and is read by the second.
    for (const char* format : {"yyyy/MM/dd HH:mm:ss.zzz", "yyyy/MM/dd HH:mm:ss"}) {
        QDateTime parsed = QDateTime::fromString(text, QString::fromLatin1(format));
        if (parsed.isValid()) {
            // Keeps the date and clock reading and changes only the zone, so 09:00:00 means
            // 00:00:00 UTC whatever zone the machine is in.
            parsed.setTimeZone(QTimeZone(9 * 3600));
            return parsed.toMSecsSinceEpoch();
        }
    }
    return 0;
}

std::optional<int> ParseNumber(const QString& text, int lowest, int highest)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < lowest || number > highest)
        return std::nullopt;
    return number;
}

} // namespace

void TP2pquakeHistory::Add(const std::string& json)
{
    // Broken JSON gives a discarded value, not an exception of the parser, and is_object() refuses
    // it too.
    auto object = nlohmann::ordered_json::parse(json, nullptr, false);
    if (!object.is_object())
        throw std::invalid_argument("a P2P history item must be a JSON object");
    // Read before the move below takes the object's content.
    const qint64 time = TimeMs(object);
    FItems.push_back({std::move(object), time, FNextSequence++});
}

std::string TP2pquakeHistory::Answer(const THistoryQuery& query) const
{
    std::vector<const TItem*> matching;
    for (const TItem& item : FItems) {
        // Without codes each item matches, even one that has no code; with codes, an item whose
        // code is missing or not an integer is left out.
        if (!query.Codes.empty()) {
            const auto code = item.Object.find("code");
            if (code == item.Object.end() || !code->is_number_integer() ||
                std::find(query.Codes.begin(), query.Codes.end(), code->get<int>()) == query.Codes.end())
                continue;
        }
        matching.push_back(&item);
    }
    // Newest first, by the items' own times and then by arrival.
    std::sort(matching.begin(), matching.end(), [](const TItem* a, const TItem* b) {
        // Sequence numbers are unique, so items with equal times still have a fixed order and
        // pages do not shift between calls.
        return a->TimeMs != b->TimeMs ? a->TimeMs > b->TimeMs : a->Sequence > b->Sequence;
    });
    nlohmann::ordered_json answer = nlohmann::ordered_json::array();
    // With 25 matches, offset 20 and limit 10 give indexes 20 to 24; an offset past the end gives
    // an empty array.
    for (std::size_t i = static_cast<std::size_t>(query.Offset);
         i < matching.size() && i < static_cast<std::size_t>(query.Offset) + static_cast<std::size_t>(query.Limit); ++i)
        answer.push_back(matching[i]->Object);
    return answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<THistoryQuery> TP2pquakeHistory::ParseQuery(const QByteArray& queryText)
{
    THistoryQuery query;
    const QUrlQuery parsed(QString::fromUtf8(queryText));
    for (const auto& [name, value] : parsed.queryItems(QUrl::FullyDecoded)) {
        // Each item appends, so "codes=551&codes=556" and "codes=551,556" ask for the same. Empty
        // parts are skipped, and names other than these are ignored. A repeated limit or offset
        // takes the last value.
        if (name == QLatin1String("codes") || name == QLatin1String("codes[]")) {
            for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto code = ParseNumber(part.trimmed(), 0, 99999);
                if (!code)
                    return std::nullopt;
                query.Codes.push_back(*code);
            }
        } else if (name == QLatin1String("limit")) {
            const auto limit = ParseNumber(value, 1, LongestLimit);
            if (!limit)
                return std::nullopt;
            query.Limit = *limit;
        } else if (name == QLatin1String("offset")) {
            const auto offset = ParseNumber(value, 0, 1000000);
            if (!offset)
                return std::nullopt;
            query.Offset = *offset;
        }
    }
    return query;
}

} // namespace feedemulator

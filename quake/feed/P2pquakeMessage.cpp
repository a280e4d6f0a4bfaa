/*
 * Turns the service's JSON into TP2pquakeItem values, for a pushed message and for a history
 * answer alike. Both entry points parse the text and use ReadItem, which demands an id and a code
 * and builds a report for code 556, or a note for another code. A bad single message throws to the
 * caller, while a bad history entry is counted and passed over.
 */
#include "quake/feed/P2pquakeMessage.h"

#include "FeedTime.h"
#include "JsonFields.h"
#include "P2pquakeEewReport.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace tremlark::feed {
namespace {

using nlohmann::json;

constexpr int EewCode = 556;
const QString Source = QStringLiteral("P2P");

QString IdOf(const json& object)
{
    QString id = JsonText(object, "id");
    if (!id.isEmpty())
        return id;
    // History answers may carry the store's "_id", plain or as {"$oid": ...}.
    const json* storeId = JsonMember(object, "_id");
    if (!storeId)
        return {};
    if (storeId->is_object())
        return JsonText(*storeId, "$oid");
    return JsonText(*storeId);
}

TP2pquakeItem ReadItem(const json& object, const TFeedReaderOptions& options)
{
    if (!object.is_object())
        throw std::runtime_error("P2P message is not a JSON object");
    TP2pquakeItem item;
    item.Id = IdOf(object);
    if (item.Id.isEmpty())
        throw std::runtime_error("P2P message without an id");
    const std::optional<double> code = JsonNumber(object, "code");
    // JsonNumber also reads text, so "556" passes while 556.5 is refused. The bound of 1e9 keeps
    // the cast within an int.
    if (!code || *code != std::trunc(*code) || std::abs(*code) > 1e9)
        throw std::runtime_error("P2P message without a code");
    item.Code = static_cast<int>(*code);
    const QDateTime time = ParseJapanTime(JsonText(object, "time"));
    // A missing or unreadable time is no error: TimeMs then keeps its initial value.
    if (time.isValid())
        item.TimeMs = time.toMSecsSinceEpoch();
    if (item.Code == EewCode)
        item.Report = MakeFeedReport(ReadP2pquakeEew(object, options), Source, item.Id);
    else
        item.Note = QStringLiteral("code ") + QString::number(item.Code) + QStringLiteral(" is not an early warning");
    return item;
}

} // namespace

TP2pquakeItem ReadP2pquakeMessage(const QByteArray& text, const TFeedReaderOptions& options)
{
    return ReadItem(ParseJson(text, "P2P message"), options);
}

QList<TP2pquakeItem> ReadP2pquakeHistory(const QByteArray& text, const TFeedReaderOptions& options, int* skipped)
{
    const json doc = ParseJson(text, "P2P history answer");
    if (!doc.is_array())
        throw std::runtime_error("P2P history answer is not a JSON array");
    QList<TP2pquakeItem> items;
    int unread = 0;
    for (const json& object : doc) {
        // Caught per entry, so one that cannot be read does not cost the others.
        try {
            items.append(ReadItem(object, options));
        } catch (const std::exception&) {
            ++unread;
        }
    }
    if (skipped)
        *skipped = unread;
    // The service answers newest first; an item without a time keeps its place among its equals.
    std::reverse(items.begin(), items.end());
    // With A at 10:02 and then B and C both at 10:01, the reversal gives C, B, A; the stable sort
    // keeps C before B, the older first.
    std::stable_sort(items.begin(), items.end(),
                     [](const TP2pquakeItem& a, const TP2pquakeItem& b) { return a.TimeMs < b.TimeMs; });
    return items;
}

} // namespace tremlark::feed

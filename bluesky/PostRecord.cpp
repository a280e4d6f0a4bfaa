/*
 * Builds the JSON of a post record, along with the two texts that go with it: the key the record
 * is stored under and its creation time. Nothing here checks limits or facet offsets; the record
 * must come in ready to send.
 */
#include "bluesky/PostRecord.h"

#include <algorithm>

#include <cstdio>

namespace bluesky {

namespace {

nlohmann::json RefJson(const TStrongRef& ref)
{
    return {{"uri", ref.Uri}, {"cid", ref.Cid}};
}

} // namespace

// Writes the 64-bit value five bits at a time from the last character back, so 1 microsecond with
// clock 0 (the value 1024) gives "2222222222322". The alphabet is in ASCII order, so keys sort as
// text by time. A negative time counts as 0, and a clockId of 1024 wraps to 0.
std::string RecordKey(std::int64_t microsSinceEpoch, unsigned clockId)
{
    static constexpr char Alphabet[] = "234567abcdefghijklmnopqrstuvwxyz";
    // The top bit clear, 53 bits of microseconds, 10 bits of clock identifier.
    std::uint64_t value =
        ((static_cast<std::uint64_t>(std::max<std::int64_t>(microsSinceEpoch, 0)) & ((1ULL << 53) - 1)) << 10) |
        (clockId & 1023U);
    std::string key(13, '2');
    for (int i = 12; i >= 0; --i, value >>= 5)
        key[static_cast<std::size_t>(i)] = Alphabet[value & 31];
    return key;
}

std::string IsoTimeMs(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    // Rounding down, not towards zero, keeps the time of day from going negative before 1970.
    const auto ms = floor<milliseconds>(moment);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss time(ms - day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

nlohmann::json PostRecordJson(const TPostRecord& record)
{
    nlohmann::json json = {{"$type", "app.bsky.feed.post"},
                           {"text", record.Text},
                           {"createdAt", IsoTimeMs(record.CreatedAt)},
                           {"langs", {"ja"}}};
    // Optional parts are left out altogether when absent, not written as null or an empty array.
    if (!record.Facets.empty()) {
        nlohmann::json facets = nlohmann::json::array();
        for (const TLinkFacet& link : record.Facets)
            facets.push_back({{"index", {{"byteStart", link.ByteStart}, {"byteEnd", link.ByteEnd}}},
                              {"features", {{{"$type", "app.bsky.richtext.facet#link"}, {"uri", link.Uri}}}}});
        json["facets"] = std::move(facets);
    }
    if (record.Image)
        json["embed"] = {{"$type", "app.bsky.embed.images"},
                         {"images", {{{"alt", record.AltText}, {"image", *record.Image}}}}};
    // The parent decides whether this is a reply: a root given without one is ignored.
    if (record.ReplyParent)
        json["reply"] = {{"root", RefJson(record.ReplyRoot.value_or(*record.ReplyParent))},
                         {"parent", RefJson(*record.ReplyParent)}};
    return json;
}

} // namespace bluesky

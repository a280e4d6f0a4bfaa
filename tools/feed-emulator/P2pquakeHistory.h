#pragma once

// The objects P2P地震情報 has sent, as its history endpoint answers them: filtered by codes, newest
// first, a page of limit after offset.

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <vector>

namespace feedemulator {

struct THistoryQuery
{
    std::vector<int> Codes; // empty: all
    int Limit = 10;         // documented default; 1..100
    int Offset = 0;
};

class TP2pquakeHistory
{
public:
    static constexpr int LongestLimit = 100;

    // Keeps a JSON object; throws std::invalid_argument for anything else.
    void Add(const std::string& json);
    std::string Answer(const THistoryQuery& query) const; // a JSON array

    // Reads the documented query parameters (codes repeated or comma-separated, limit, offset);
    // none when one of them is malformed or out of range.
    static std::optional<THistoryQuery> ParseQuery(const QByteArray& query);

private:
    struct TItem
    {
        nlohmann::ordered_json Object;
        qint64 TimeMs = 0; // "time", ms since the epoch; 0 when unreadable
        qint64 Sequence = 0;
    };
    std::vector<TItem> FItems;
    qint64 FNextSequence = 0;
};

} // namespace feedemulator

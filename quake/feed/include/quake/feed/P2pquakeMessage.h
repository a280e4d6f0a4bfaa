#pragma once

// P2P地震情報 API v2: one object pushed on its WebSocket, and a history answer of its JSON API.

#include "quake/feed/FeedReport.h"
#include "quake/feed/FeedSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tremlark::feed {

struct TP2pquakeItem
{
    QString Id;                        // the object's "id" (or "_id" in history answers, as documented)
    int Code = 0;                      // 556 for an early warning
    std::optional<TFeedReport> Report; // code 556 only
    QString Note;
    qint64 TimeMs = 0; // the object's "time", ms since the epoch (for freshness)
};

// One object pushed on P2P's WebSocket. Throws std::runtime_error for one that cannot be read.
TP2pquakeItem ReadP2pquakeMessage(const QByteArray& json, const TFeedReaderOptions& options);

// A history answer (a JSON array), oldest first; unreadable items are skipped (count them in
// *skipped when given). Throws for an answer that is not an array.
QList<TP2pquakeItem> ReadP2pquakeHistory(const QByteArray& json, const TFeedReaderOptions& options,
                                         int* skipped = nullptr);

} // namespace tremlark::feed

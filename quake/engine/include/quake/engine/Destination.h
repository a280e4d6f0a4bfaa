#pragma once

// A network beyond X that warnings also go to. Each keeps its own queue, its own retries and its
// own reply threads, and posts on a thread of its own, so that a network that is slow or away
// never delays a warning on another one.

#include "quake/engine/FollowUpRule.h"
#include "quake/engine/RecordJournal.h"

#include <QString>

#include <chrono>
#include <optional>

namespace tremlark {

// One record composed for posting: the same text X gets before X's own cut.
struct TDestinationPost
{
    QString Report; // "earthquake ID 第3報" or "detection TIME 第1報", for the log
    QString Text;
    QString ImagePath;                              // empty: no map
    QString AltText;                                // the map's description
    std::optional<TReportFacts> Facts;              // an early warning's; none for a detection
    std::chrono::steady_clock::time_point PoppedAt; // when its record came off the shared list
    qint64 JournalId = 0;                           // its record's journal entry; 0: none
    qint64 TakenAtMs = 0;                           // with JournalId, names the record across runs
    // What an earlier run sent, which may have been posted: sent again as it was.
    std::optional<TSentTweet> SentBefore = std::nullopt;
};

class IDestination
{
public:
    virtual ~IDestination() = default;
    // The network's name in log lines.
    virtual QString Name() const = 0;
    // Queues a post; returns at once, on the program's main thread.
    virtual void Offer(TDestinationPost post) = 0;
    // Takes no more posts and waits for the one in flight: cutWaitsShort ends its waits at once,
    // otherwise it finishes or reaches its deadline. Posts still queued are left to the next run
    // where the journal keeps them, given up otherwise, one line each.
    virtual void Close(bool cutWaitsShort) = 0;
};

} // namespace tremlark

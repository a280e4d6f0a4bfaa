#pragma once

// A network that warnings go to. Each keeps its own queue, its own retries and its own reply
// threads, and posts on a thread of its own, so that a network that is slow or away never delays
// a warning on another one.

#include "quake/ShrinkImage.h"
#include "quake/engine/FollowUpRule.h"
#include "quake/engine/LocalSteps.h"
#include "quake/engine/RecordJournal.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace tremlark {

// One record composed for posting: the same for every network, before each one's own cut.
struct TDestinationPost
{
    QString Report; // "earthquake ID 第3報" or "detection TIME 第1報", for the log
    QString Text;
    QString ImagePath;                             // the map as the record names it; empty: none
    std::shared_ptr<const TImageUpload> Picture;   // the map, read once; none: the post goes without it
    QString PictureTrouble;                        // why a map that was named is not there
    QString AltText;                               // the map's description
    std::optional<TReportFacts> Facts;             // an early warning's; none for a detection
    std::chrono::steady_clock::time_point TakenAt; // when its record was taken, where deadlines run from
    qint64 JournalId = 0;                          // its record's journal entry; 0: none
    qint64 TakenAtMs = 0;                          // with JournalId, names the record across runs
    // What an earlier run sent, which may have been posted: sent again as it was.
    std::optional<TSentTweet> SentBefore = std::nullopt;
    TLocalSteps Steps; // the program's own work on it so far; not measured for an earlier run's
};

class IDestination
{
public:
    virtual ~IDestination() = default;
    // The network's name in the journal, and in log lines.
    virtual QString Name() const = 0;
    // Queues a post; returns at once, on the program's main thread.
    virtual void Offer(TDestinationPost post) = 0;
    // Takes no more posts and waits for the one in flight: cutWaitsShort ends its waits at once,
    // otherwise it finishes or reaches its deadline. Posts still queued are left to the next run
    // where the journal keeps them, given up otherwise, one line each.
    virtual void Close(bool cutWaitsShort) = 0;
};

} // namespace tremlark

#pragma once

// Where a taken record becomes a post for every network: read once, checked against the sending
// conditions once, composed once, its map read once, and offered to each network's queue at
// once, so that none waits for another.

#include "quake/SendConditions.h"
#include "quake/engine/Destination.h"
#include "quake/engine/PostComposer.h"
#include "quake/engine/PostSettings.h"
#include "quake/engine/RecordJournal.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace tremlark {

class TPostFanOut
{
public:
    // The caller owns the settings and conditions, and changes them on the same thread.
    TPostFanOut(const TPostSettings& settings, const TSendConditions& conditions)
        : FSettings(settings), FConditions(conditions)
    {}

    // Records go through the journal from their taking until every network finished with them;
    // without one (the default) nothing is kept.
    void SetJournal(TRecordJournal* journal) { FJournal = journal; }
    // The networks posted to now; the caller keeps them alive while they are set.
    void SetDestinations(std::vector<IDestination*> destinations) { FDestinations = std::move(destinations); }
    // Their names, for the journal to know whom a record waits for.
    QStringList Networks() const;
    // Where a detection for the log memo alone goes.
    void SetMemo(std::function<void(const QString&)> memo) { FMemo = std::move(memo); }

    // A record taken: journalId is its entry (0 for none), made at takenAtMs; takenAt starts
    // every network's deadline. steps: the program's work on it so far, measured on to each
    // network's first request.
    void Offer(const QString& record, qint64 journalId, qint64 takenAtMs, std::chrono::steady_clock::time_point takenAt,
               const TLocalSteps& steps = {});
    // What an earlier run left open, offered to each of its networks still posted to; one that
    // may have posted it gets what it sent then.
    void Resume(const TJournalEntry& entry);

    // The sample buttons: the tab's sample record composed as X would post it, or nothing when
    // its switch or the conditions keep it.
    std::optional<QString> Sample(bool strongMotion) const;

private:
    // The conditions, with their temporary log; true: the record goes on.
    bool PassesConditions(const TWarningRecord& record) const;
    // The record composed now; nothing when it goes to no network, with its line written.
    std::optional<TDestinationPost> Compose(const QString& line) const;
    IDestination* Destination(const QString& name) const;
    void Finish(qint64 journalId, const QStringList& networks) const;

    const TPostSettings& FSettings;
    const TSendConditions& FConditions;
    TRecordJournal* FJournal = nullptr;
    std::vector<IDestination*> FDestinations;
    std::function<void(const QString&)> FMemo;
};

} // namespace tremlark

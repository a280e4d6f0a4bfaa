#pragma once

#include "quake/engine/Destination.h"
#include "quake/engine/PostedQuakes.h"
#include "quake/engine/RecordJournal.h"
#include "wrenhttp/RetryDecision.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace tremlark {

// What the destination copies from the post settings when it is made.
struct TThreadRules
{
    bool ReplyThread = false;     // reports of one earthquake answer the last one posted
    bool SignificantOnly = false; // follow-ups only when they change something
};

// What one network made of one post.
struct TNetworkOutcome
{
    bool Posted = false;
    QString PostId;    // named in the log
    QString ThreadRef; // what a later report of the same earthquake answers; the network's own form
    int Attempts = 0;
    bool TextCut = false;
    QString PictureTrouble;                              // why the map did not go with it
    QString Reason;                                      // why it was not posted
    std::optional<std::chrono::milliseconds> LimitedFor; // the network wants no posts for this long
    bool CredentialsRefused = false;
    bool FoundPosted = false;   // an earlier try had posted it and its answer was lost
    bool MayBeTwice = false;    // sent again although an earlier try may have posted it
    QString DuplicateDeleted;   // a second copy the server made when the connection dropped, deleted
    QString DuplicateLeft;      // why what may be a second copy was left
    bool OutcomeLogged = false; // the network wrote its own line of the post or its giving up
    // When the network called its client for its first request; none: it made none.
    std::optional<std::chrono::steady_clock::time_point> RequestAt;
};

// Posts to one network, one at a time in arrival order on a thread of its own. Every post leaves
// one line in the information log under the network's place: posted, held back, given up, or left
// to the next run. The network itself only sends.
class TQueuedDestination : public IDestination
{
public:
    ~TQueuedDestination() override;
    TQueuedDestination(const TQueuedDestination&) = delete;
    TQueuedDestination& operator=(const TQueuedDestination&) = delete;

    QString Name() const override { return FName; }
    void Offer(TDestinationPost post) override;
    void Close(bool cutWaitsShort) override;
    // Made afresh for new settings: the post in flight is cut short, and what is queued is given
    // up with that reason.
    void CloseForNewSettings();
    // Takes effect from the next post; the reply threads are kept.
    void SetRules(TThreadRules rules);

    // Each post is given up once its deadline has passed since its record was taken: a warning is
    // worth posting while it is news. This one is the networks' beyond X.
    static constexpr std::chrono::seconds PostDeadline{60};
    static constexpr std::chrono::seconds AttemptLimit{10};

protected:
    // name: the network's, in the journal; linePlace: where its lines go. journal: where each
    // post's end is kept, so that one the program's end cut short goes in the next run; may be
    // null. The caller keeps it alive while this lives.
    TQueuedDestination(QString name, QString linePlace, std::chrono::seconds deadline, TThreadRules rules,
                       TRecordJournal* journal);
    // The worker starts once the network is whole: the last step of its constructor. Its
    // destructor closes first, since the worker calls into it.
    void Start();
    // Raised when the network's requests must end at once.
    const std::atomic<bool>* AbortFlag() const { return &FAbort; }

    // On the worker's thread. replyTo: the ThreadRef of the report it answers; empty: none. An
    // earlier run's post (SentBefore) comes with what it sent then.
    virtual TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                                 const wrenpost::TRetryPolicy& policy) = 0;
    // What a post is called on the network ("note"), and the one error line for refused credentials.
    virtual QString PostNoun() const = 0;
    virtual QString CredentialsRefusedLine(const QString& reason) const = 0;
    // On the worker's thread, before a post that is no earlier run's: why the network's own rules
    // keep it back now; empty: it goes. change: the report against the last one this network posted.
    virtual QString HoldBackReason(const TDestinationPost& post, const TReportChange& change);
    // On the worker's thread, first: the network's once-per-run work (its limits asked, its session
    // made), which opens its connection too, so that the first warning finds it done. A post
    // offered meanwhile goes right after it.
    virtual void WarmUp() {}
    // On the worker's thread while no post waits: when the network's upkeep is next due (max:
    // never), and the upkeep itself, which moves that time on. A post offered meanwhile goes once
    // it ends.
    virtual std::chrono::steady_clock::time_point UpkeepDue() const
    {
        return std::chrono::steady_clock::time_point::max();
    }
    virtual void Upkeep() {}
    // On the worker's thread, last, once closed: what WarmUp left running stops.
    virtual void CoolDown() {}
    const QString& LinePlace() const { return FLinePlace; }

private:
    void Run();
    // Runs one of the network's own steps, its failure logged rather than ending the worker.
    void Guarded(const char* what, void (TQueuedDestination::*step)());
    void PostOne(const TDestinationPost& post);
    void Report(const TDestinationPost& post, const TNetworkOutcome& outcome);
    // Waits out the network's limit when that ends before the deadline; false when it does not.
    bool WaitForLimit(std::chrono::steady_clock::time_point deadline);
    // forNextRun: the program ends, and what the journal keeps is left to the next run.
    void CloseGivingUp(bool cutWaitsShort, bool forNextRun, const QString& reason);
    // The post is finished with: posted, held back or given up for good.
    void Finished(const TDestinationPost& post);
    // Cut short by a close: left to the next run when the program ends and the journal keeps it,
    // given up otherwise, with its line.
    void CutShort(const TDestinationPost& post, const QString& reason);

    const QString FName;
    const QString FLinePlace;
    const std::chrono::seconds FDeadline;
    std::atomic<bool> FReplyThread;
    std::atomic<bool> FSignificantOnly;
    std::atomic<bool> FAbort{false};
    std::atomic<bool> FProgramEnds{false};
    TRecordJournal* const FJournal;
    TPostedQuakes FPosted;            // the worker's own
    bool FCredentialsRefused = false; // the worker's own: said once until a post goes again
    // The worker's own ledger: nothing is sent before this, since the network said it would refuse it.
    std::chrono::steady_clock::time_point FLimitedUntil{};

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TDestinationPost> FQueue;
    bool FClosing = false;
    std::thread FWorker;
};

} // namespace tremlark

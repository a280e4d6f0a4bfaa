#pragma once

#include "misskey/MisskeyPoster.h"
#include "quake/engine/Destination.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/PostDispatcher.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace tremlark {

// What the destination copies from the post settings when it is made.
struct TThreadRules
{
    bool ReplyThread = false;     // reports of one earthquake answer the last one posted
    bool SignificantOnly = false; // follow-ups only when they change something
};

// Notes on one Misskey server, posted one at a time in arrival order on a thread of its own. Every
// post leaves one line in the information log under "Misskey": posted, held back or given up.
class TMisskeyDestination : public IDestination
{
public:
    // Throws std::invalid_argument when the address is not one a token may be sent to. journal:
    // where each post's end is kept, so that one the program's end cut short goes in the next run;
    // none by default. The caller keeps it alive while this lives.
    TMisskeyDestination(const TMisskeySettings& settings, const QString& token, TThreadRules rules,
                        TRecordJournal* journal = nullptr);
    ~TMisskeyDestination() override;
    TMisskeyDestination(const TMisskeyDestination&) = delete;
    TMisskeyDestination& operator=(const TMisskeyDestination&) = delete;

    QString Name() const override { return QStringLiteral("Misskey"); }
    void Offer(TDestinationPost post) override;
    void Close(bool cutWaitsShort) override;
    // Made afresh for new settings: the post in flight is cut short, and what is queued is given
    // up with that reason.
    void CloseForNewSettings();
    // Takes effect from the next post; the reply threads are kept.
    void SetRules(TThreadRules rules);

    // Each post is given up once this has passed since its record came off the shared list: a
    // warning is worth posting while it is news.
    static constexpr std::chrono::seconds PostDeadline{60};
    static constexpr std::chrono::seconds AttemptLimit{10};

private:
    void Run();
    // Waits out the server's limit when that ends before the deadline; false when it does not.
    bool WaitForLimit(std::chrono::steady_clock::time_point deadline);
    void PostOne(const TDestinationPost& post);

    // forNextRun: the program ends, and what the journal keeps is left to the next run.
    void CloseGivingUp(bool cutWaitsShort, bool forNextRun, const QString& reason);
    // The post is finished with: posted, held back or given up for good.
    void Finished(const TDestinationPost& post);
    // Cut short by a close: left to the next run when the program ends and the journal keeps it,
    // given up otherwise, with its line.
    void CutShort(const TDestinationPost& post, const QString& reason);

    const QString FVisibility;
    std::atomic<bool> FReplyThread;
    std::atomic<bool> FSignificantOnly;
    std::atomic<bool> FAbort{false};
    std::atomic<bool> FProgramEnds{false};
    TRecordJournal* const FJournal;
    misskey::TMisskeyClient FClient;
    misskey::TMisskeyPoster FPoster{FClient};
    TPostedQuakes FPosted;            // the worker's own
    bool FCredentialsRefused = false; // the worker's own: said once until a post goes again
    // The worker's own ledger: no note is sent before this, since the server said it would refuse it.
    std::chrono::steady_clock::time_point FLimitedUntil{};

    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<TDestinationPost> FQueue;
    bool FClosing = false;
    std::thread FWorker; // started last, once everything above exists
};

} // namespace tremlark

/*
 * Sends one network's posts on a worker thread of its own, one at a time and in the order they
 * were offered. Offer queues a post under FMutex and wakes Run, which hands it to PostOne; there
 * it may be given up for its age, wait out a rate limit, be held back by a rule, or be sent and
 * logged by Report. A post that is over is marked done in the journal through Finished, while one
 * cut off by the program's end stays open there for the next run. Closing joins the worker before
 * it settles what is still queued.
 */
#include "quake/engine/QueuedDestination.h"

#include "quake/TremlarkLog.h"
#include "quake/engine/LogPlaces.h"

#include <QDateTime>

#include <exception>

namespace tremlark {
namespace {

qint64 MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TQueuedDestination::TQueuedDestination(QString name, QString linePlace, std::chrono::seconds deadline,
                                       TThreadRules rules, TRecordJournal* journal)
    : FName(std::move(name)), FLinePlace(std::move(linePlace)), FDeadline(deadline), FReplyThread(rules.ReplyThread),
      FSignificantOnly(rules.SignificantOnly), FJournal(journal)
{}

QString TQueuedDestination::HoldBackReason(const TDestinationPost&, const TReportChange&)
{
    return {};
}

TQueuedDestination::~TQueuedDestination()
{
    Close(true);
}

void TQueuedDestination::Start()
{
    // Posts offered before this wait in FQueue. Start it once: assigning over a std::thread that
    // is still joinable ends the program.
    FWorker = std::thread([this] { Run(); });
}

void TQueuedDestination::Offer(TDestinationPost post)
{
    {
        std::lock_guard lock(FMutex);
        // Checked under the lock that CloseGivingUp sets it under, so a post is either queued
        // before the closing or cut short here; none slips in after the queue was emptied.
        if (!FClosing) {
            FQueue.push_back(std::move(post));
            FWake.notify_one();
            return;
        }
    }
    CutShort(post,
             FProgramEnds ? QStringLiteral("the program is ending") : FName + QStringLiteral("'s settings changed"));
}

void TQueuedDestination::SetRules(TThreadRules rules)
{
    // Read when a post's turn comes, not when it is offered, so posts already queued follow the
    // new rules.
    FReplyThread = rules.ReplyThread;
    FSignificantOnly = rules.SignificantOnly;
}

void TQueuedDestination::Close(bool cutWaitsShort)
{
    CloseGivingUp(cutWaitsShort, true, QStringLiteral("the program ended before its turn came"));
}

void TQueuedDestination::CloseForNewSettings()
{
    CloseGivingUp(true, false, FName + QStringLiteral("'s settings changed before its turn came"));
}

void TQueuedDestination::CloseGivingUp(bool cutWaitsShort, bool forNextRun, const QString& reason)
{
    // Raised before FClosing, so that whoever sees the closing under the lock also knows its kind:
    // CutShort leaves a post open in the journal only when the program ends.
    if (forNextRun)
        FProgramEnds = true;
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
        FWake.notify_one();
    }
    if (cutWaitsShort)
        FAbort = true;
    // Joined before the queue is emptied: the worker settles the post it has in hand, and what is
    // left then belongs to this thread alone.
    if (FWorker.joinable())
        FWorker.join();
    std::deque<TDestinationPost> left;
    {
        std::lock_guard lock(FMutex);
        left.swap(FQueue);
    }
    for (const TDestinationPost& post : left)
        CutShort(post, reason);
}

void TQueuedDestination::Finished(const TDestinationPost& post)
{
    if (FJournal && post.JournalId)
        FJournal->Done(post.JournalId, FName);
}

void TQueuedDestination::CutShort(const TDestinationPost& post, const QString& reason)
{
    // Finished is left out on purpose: the entry stays open, and TRecordJournal::Open returns it
    // in the next run. After a change of settings the post is over instead.
    if (FProgramEnds && FJournal && post.JournalId) {
        WriteInfoLog(FLinePlace, QStringLiteral("Left %1 to the next run: %2").arg(post.Report, reason));
        return;
    }
    WriteInfoLog(FLinePlace, QStringLiteral("Gave up %1: %2").arg(post.Report, reason));
    Finished(post);
}

void TQueuedDestination::Guarded(const char* what, void (TQueuedDestination::*step)())
{
    // An exception that left the thread's function would end the program, so a std::exception from
    // one of these steps costs a log line and the worker goes on.
    try {
        (this->*step)();
    } catch (const std::exception& e) {
        WriteErrorLog(FLinePlace, QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    }
}

void TQueuedDestination::Run()
{
    bool closing = false;
    {
        std::lock_guard lock(FMutex);
        closing = FClosing;
    }
    if (!closing)
        Guarded("warm-up", &TQueuedDestination::WarmUp);
    for (;;) {
        TDestinationPost post;
        {
            std::unique_lock lock(FMutex);
            const auto ready = [this] { return FClosing || !FQueue.empty(); };
            // UpkeepDue runs with FMutex held. Its max() means no upkeep is planned and gets a
            // plain wait, without arithmetic on the largest time point.
            const auto due = UpkeepDue();
            if (due == std::chrono::steady_clock::time_point::max())
                FWake.wait(lock, ready);
            else
                FWake.wait_until(lock, due, ready);
            if (FClosing)
                break;
            // Nothing queued and no closing means the wait ran out. Upkeep runs unlocked, so Offer
            // is not held up; it has to move UpkeepDue on, or the loop turns without a pause.
            if (FQueue.empty()) {
                lock.unlock();
                Guarded("upkeep", &TQueuedDestination::Upkeep);
                continue;
            }
            post = std::move(FQueue.front());
            FQueue.pop_front();
        }
        try {
            PostOne(post);
        } catch (const std::exception& e) {
            WriteErrorLog(FLinePlace, QStringLiteral("%1: %2").arg(post.Report, QString::fromUtf8(e.what())));
            Finished(post);
        }
    }
    Guarded("cool-down", &TQueuedDestination::CoolDown);
}

bool TQueuedDestination::WaitForLimit(std::chrono::steady_clock::time_point deadline)
{
    if (std::chrono::steady_clock::now() >= FLimitedUntil)
        return true;
    // A limit that outlasts the post is not slept through: with 60 s to the deadline, a limit of
    // 90 s gives up at once and one of 20 s is waited out.
    if (FLimitedUntil >= deadline)
        return false;
    std::unique_lock lock(FMutex);
    // A newly offered post wakes this too, but the condition looks at FClosing alone and sleeps
    // on. Run looks at the queue before it waits again, so that wake-up is not missed.
    FWake.wait_until(lock, FLimitedUntil, [this] { return FClosing; });
    return !FClosing;
}

void TQueuedDestination::PostOne(const TDestinationPost& post)
{
    const auto turn = std::chrono::steady_clock::now();
    // Age counts from when the record came, so time spent behind other posts counts too. With
    // FDeadline at 120 s, a turn exactly 120 s later is already too late.
    const auto deadline = post.TakenAt + FDeadline;
    if (std::chrono::steady_clock::now() >= deadline) {
        WriteInfoLog(
            FLinePlace,
            QStringLiteral("Gave up %1: older than %2 s when its turn came").arg(post.Report).arg(FDeadline.count()));
        Finished(post);
        return;
    }
    if (!WaitForLimit(deadline)) {
        // False has two causes, told apart here. The lock lasts through the branch, so CutShort
        // and what it calls must not take FMutex.
        if (std::lock_guard lock(FMutex); FClosing) {
            CutShort(post, FProgramEnds ? QStringLiteral("the program ended before its turn came")
                                        : FName + QStringLiteral("'s settings changed before its turn came"));
            return;
        }
        WriteInfoLog(
            FLinePlace,
            QStringLiteral("Held back %1: the server asked for no %2s for %3 s more, past its %4 s")
                .arg(post.Report, PostNoun())
                .arg(std::chrono::ceil<std::chrono::seconds>(FLimitedUntil - std::chrono::steady_clock::now()).count())
                .arg(FDeadline.count()));
        Finished(post);
        return;
    }
    const TPostedQuakes::TPosted* last = post.Facts ? FPosted.Latest(post.Facts->QuakeId) : nullptr;
    // What an earlier run sent had its rules applied then. A detection is a follow-up to nothing,
    // and never essential.
    if (!post.SentBefore) {
        const TReportChange change =
            post.Facts ? CompareReport(last ? &last->Facts : nullptr, *post.Facts) : TReportChange{};
        QString why = HoldBackReason(post, change);
        // A quake's first post has no last and passes this rule. If report 3 was posted and 4 held
        // back, 5 is compared with 3 again, so small changes can add up to a significant one.
        if (why.isEmpty() && post.Facts && last && FSignificantOnly && !change.Significant)
            why = QStringLiteral("nothing changed since %1, the last report posted").arg(last->Facts.Serial);
        if (!why.isEmpty()) {
            WriteInfoLog(FLinePlace, QStringLiteral("Held back %1: %2").arg(post.Report, why));
            Finished(post);
            return;
        }
    }

    wrenpost::TRetryPolicy policy;
    policy.MaxAttempts = 3;
    policy.Deadline = deadline;
    policy.AttemptLimit = AttemptLimit;
    // An earlier run's post goes again exactly as it went, so that the network can tell it.
    TDestinationPost sending = post;
    QString replyTo = FReplyThread && last ? last->TweetId : QString();
    if (post.SentBefore) {
        sending.Text = post.SentBefore->Text;
        sending.ImagePath = post.SentBefore->ImagePath;
        sending.AltText = post.SentBefore->AltText;
        replyTo = post.SentBefore->InReplyTo;
    }
    // Noted before Send, so that a run that ends in the middle leaves in the journal the very
    // text, picture and reply it used.
    if (FJournal && post.JournalId)
        FJournal->Attempted(post.JournalId, FName, {sending.Text, sending.ImagePath, replyTo, sending.AltText});
    const TNetworkOutcome outcome = Send(sending, replyTo, policy);
    // Written after the post, so that the line costs the warning nothing.
    if (post.Steps.Measured() && outcome.RequestAt)
        WriteInfoLog(log_place::LocalWork, LocalWorkLine(FName, post.Steps, turn, *outcome.RequestAt));
    // Cut off by the program's end, this is no failure: there is no report and the journal keeps
    // it open. An abort for new settings goes on to Report and Finished.
    if (!outcome.Posted && FAbort && FProgramEnds) {
        CutShort(post, QStringLiteral("the program ended while it was being posted"));
        return;
    }
    if (outcome.Posted && post.Facts)
        FPosted.Posted(*post.Facts, outcome.ThreadRef);
    // The span from the answer becomes a point in time that WaitForLimit checks for the next post;
    // this one is not queued again.
    if (!outcome.Posted && outcome.LimitedFor)
        FLimitedUntil = std::chrono::steady_clock::now() + *outcome.LimitedFor;
    Report(post, outcome);
    Finished(post);
}

void TQueuedDestination::Report(const TDestinationPost& post, const TNetworkOutcome& outcome)
{
    const QString noun = PostNoun();
    const QString pictureTrouble = post.PictureTrouble.isEmpty() ? outcome.PictureTrouble : post.PictureTrouble;
    if (!pictureTrouble.isEmpty())
        WriteErrorLog(FLinePlace, QStringLiteral("The map of %1 did not go up (%2); the %3 went without it")
                                      .arg(post.Report, pictureTrouble, noun));
    const QString cut = outcome.TextCut ? QStringLiteral(", its text cut to the server's limit") : QString();
    if (outcome.MayBeTwice)
        WriteInfoLog(FLinePlace, QStringLiteral("%1 went again without a look at the account's %2s, which could not be "
                                                "read: an earlier try may have posted it too")
                                     .arg(post.Report, noun));
    if (!outcome.DuplicateDeleted.isEmpty())
        WriteInfoLog(FLinePlace, QStringLiteral("Deleted %1 %2, a second copy of %3 that the server made when the "
                                                "connection dropped")
                                     .arg(noun, outcome.DuplicateDeleted, post.Report));
    if (!outcome.DuplicateLeft.isEmpty())
        WriteInfoLog(
            FLinePlace,
            QStringLiteral("Left what may be a second copy of %1: %2").arg(post.Report, outcome.DuplicateLeft));
    if (outcome.Posted) {
        // A success lets a later refusal of the credentials write its line again.
        FCredentialsRefused = false;
        if (outcome.OutcomeLogged)
            return;
        if (outcome.FoundPosted)
            WriteInfoLog(FLinePlace, QStringLiteral("Posted %1 as %2 %3, found among the account's %2s: an earlier try "
                                                    "had posted it and its answer was lost")
                                         .arg(post.Report, noun, outcome.PostId));
        else
            WriteInfoLog(FLinePlace, QStringLiteral("Posted %1 as %2 %3 at %4, %5 ms after its record came%6")
                                         .arg(post.Report, noun, outcome.PostId,
                                              QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                                         .arg(MsSince(post.TakenAt))
                                         .arg(cut));
        return;
    }
    if (!outcome.OutcomeLogged)
        WriteInfoLog(FLinePlace, QStringLiteral("Gave up %1 after %2 attempt(s): %3%4")
                                     .arg(post.Report)
                                     .arg(outcome.Attempts)
                                     .arg(outcome.Reason, cut));
    // One clear line for refused credentials, not one per warning.
    if (outcome.CredentialsRefused && !FCredentialsRefused) {
        FCredentialsRefused = true;
        WriteErrorLog(FLinePlace, CredentialsRefusedLine(outcome.Reason));
    }
}

} // namespace tremlark

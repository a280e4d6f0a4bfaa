#include "quake/engine/MisskeyDestination.h"

#include "misskey/MisskeyAccount.h"
#include "quake/TremlarkLog.h"

#include <QDateTime>

#include <stdexcept>

namespace tremlark {
namespace {

const QString Place = QStringLiteral("Misskey");

misskey::TMisskeyAccount Account(const TMisskeySettings& settings, const QString& token)
{
    const std::optional<std::string> server = misskey::ServerAddress(settings.Server.toStdString());
    if (!server)
        throw std::invalid_argument("the server address \"" + settings.Server.toStdString() +
                                    "\" is not an https:// address of a host");
    return {*server, token.toStdString()};
}

qint64 MsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

TMisskeyDestination::TMisskeyDestination(const TMisskeySettings& settings, const QString& token, TThreadRules rules,
                                         TRecordJournal* journal)
    : FVisibility(settings.Visibility), FReplyThread(rules.ReplyThread), FSignificantOnly(rules.SignificantOnly),
      FJournal(journal), FClient(Account(settings, token), std::make_shared<wrenpost::TConnectionPool>())
{
    FClient.SetAbortFlag(&FAbort);
    FWorker = std::thread([this] { Run(); });
}

TMisskeyDestination::~TMisskeyDestination()
{
    Close(true);
}

void TMisskeyDestination::Offer(TDestinationPost post)
{
    {
        std::lock_guard lock(FMutex);
        if (!FClosing) {
            FQueue.push_back(std::move(post));
            FWake.notify_one();
            return;
        }
    }
    CutShort(post,
             FProgramEnds ? QStringLiteral("the program is ending") : QStringLiteral("Misskey's settings changed"));
}

void TMisskeyDestination::Finished(const TDestinationPost& post)
{
    if (FJournal && post.JournalId)
        FJournal->DoneFor(post.JournalId, Name());
}

void TMisskeyDestination::CutShort(const TDestinationPost& post, const QString& reason)
{
    if (FProgramEnds && FJournal && post.JournalId) {
        WriteInfoLog(Place, QStringLiteral("Left %1 to the next run: %2").arg(post.Report, reason));
        return;
    }
    WriteInfoLog(Place, QStringLiteral("Gave up %1: %2").arg(post.Report, reason));
    Finished(post);
}

void TMisskeyDestination::SetRules(TThreadRules rules)
{
    FReplyThread = rules.ReplyThread;
    FSignificantOnly = rules.SignificantOnly;
}

void TMisskeyDestination::Close(bool cutWaitsShort)
{
    CloseGivingUp(cutWaitsShort, true, QStringLiteral("the program ended before its turn came"));
}

void TMisskeyDestination::CloseForNewSettings()
{
    CloseGivingUp(true, false, QStringLiteral("Misskey's settings changed before its turn came"));
}

void TMisskeyDestination::CloseGivingUp(bool cutWaitsShort, bool forNextRun, const QString& reason)
{
    if (forNextRun)
        FProgramEnds = true;
    {
        std::lock_guard lock(FMutex);
        FClosing = true;
        FWake.notify_one();
    }
    if (cutWaitsShort)
        FAbort = true;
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

void TMisskeyDestination::Run()
{
    for (;;) {
        TDestinationPost post;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FClosing || !FQueue.empty(); });
            if (FClosing)
                return;
            post = std::move(FQueue.front());
            FQueue.pop_front();
        }
        try {
            PostOne(post);
        } catch (const std::exception& e) {
            WriteErrorLog(Place, QStringLiteral("%1: %2").arg(post.Report, QString::fromUtf8(e.what())));
            Finished(post);
        }
    }
}

bool TMisskeyDestination::WaitForLimit(std::chrono::steady_clock::time_point deadline)
{
    if (std::chrono::steady_clock::now() >= FLimitedUntil)
        return true;
    if (FLimitedUntil >= deadline)
        return false;
    std::unique_lock lock(FMutex);
    FWake.wait_until(lock, FLimitedUntil, [this] { return FClosing; });
    return !FClosing;
}

void TMisskeyDestination::PostOne(const TDestinationPost& post)
{
    const auto deadline = post.PoppedAt + PostDeadline;
    if (std::chrono::steady_clock::now() >= deadline) {
        WriteInfoLog(Place, QStringLiteral("Gave up %1: older than %2 s when its turn came")
                                .arg(post.Report)
                                .arg(PostDeadline.count()));
        Finished(post);
        return;
    }
    if (!WaitForLimit(deadline)) {
        if (std::lock_guard lock(FMutex); FClosing) {
            CutShort(post, FProgramEnds ? QStringLiteral("the program ended before its turn came")
                                        : QStringLiteral("Misskey's settings changed before its turn came"));
            return;
        }
        WriteInfoLog(
            Place,
            QStringLiteral("Held back %1: the server asked for no notes for %2 s more, past its "
                           "%3 s")
                .arg(post.Report)
                .arg(std::chrono::ceil<std::chrono::seconds>(FLimitedUntil - std::chrono::steady_clock::now()).count())
                .arg(PostDeadline.count()));
        Finished(post);
        return;
    }
    const TPostedQuakes::TPosted* last = post.Facts ? FPosted.Latest(post.Facts->QuakeId) : nullptr;
    if (post.Facts && last && FSignificantOnly && !CompareReport(&last->Facts, *post.Facts).Significant) {
        WriteInfoLog(Place, QStringLiteral("Held back %1: nothing changed since %2, the last report posted")
                                .arg(post.Report, last->Facts.Serial));
        Finished(post);
        return;
    }

    misskey::TMisskeyPost note;
    note.Text = post.Text.toStdString();
    note.ImagePath = post.ImagePath.toStdString();
    note.AltText = post.AltText.toStdString();
    note.ReplyId = FReplyThread && last ? last->TweetId.toStdString() : std::string();
    note.Visibility = FVisibility.toStdString();
    wrenpost::TRetryPolicy policy;
    policy.MaxAttempts = 3;
    policy.Deadline = deadline;
    policy.AttemptLimit = AttemptLimit;
    note.MaybePostedBefore = post.SentBefore;
    if (FJournal && post.JournalId)
        FJournal->AttemptedFor(post.JournalId, Name());
    const misskey::TMisskeyOutcome outcome = FPoster.Post(note, policy);
    if (!outcome.Posted && FClient.Aborted() && FProgramEnds) {
        CutShort(post, QStringLiteral("the program ended while it was being posted"));
        return;
    }

    if (!outcome.PictureTrouble.empty())
        WriteErrorLog(Place, QStringLiteral("The map of %1 did not go up (%2); the note went without it")
                                 .arg(post.Report, QString::fromStdString(outcome.PictureTrouble)));
    const QString cut = outcome.TextCut ? QStringLiteral(", its text cut to the server's limit") : QString();
    if (outcome.MayBeTwice)
        WriteInfoLog(Place, QStringLiteral("%1 went again without a look at the account's notes, which could not be "
                                           "read: an earlier try may have posted it too")
                                .arg(post.Report));
    if (outcome.Posted) {
        FCredentialsRefused = false;
        if (post.Facts)
            FPosted.Posted(*post.Facts, QString::fromStdString(outcome.NoteId));
        if (outcome.FoundPosted)
            WriteInfoLog(Place, QStringLiteral("Posted %1 as note %2, found among the account's notes: an earlier try "
                                               "had posted it and its answer was lost")
                                    .arg(post.Report, QString::fromStdString(outcome.NoteId)));
        else
            WriteInfoLog(Place, QStringLiteral("Posted %1 as note %2 at %3, %4 ms after its record came%5")
                                    .arg(post.Report, QString::fromStdString(outcome.NoteId),
                                         QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")))
                                    .arg(MsSince(post.PoppedAt))
                                    .arg(cut));
        Finished(post);
        return;
    }
    if (outcome.LimitedFor)
        FLimitedUntil = std::chrono::steady_clock::now() + *outcome.LimitedFor;
    const QString reason = QString::fromStdString(outcome.Reason);
    WriteInfoLog(
        Place,
        QStringLiteral("Gave up %1 after %2 attempt(s): %3%4").arg(post.Report).arg(outcome.Attempts).arg(reason, cut));
    Finished(post);
    // One clear line for refused credentials, not one per warning.
    if ((outcome.Status == 401 || outcome.Status == 403) && !FCredentialsRefused) {
        FCredentialsRefused = true;
        WriteErrorLog(Place, QStringLiteral("The server %1 refused the access token (%2); check the token in the "
                                            "settings. Warnings still go to the other networks")
                                 .arg(QString::fromStdString(FClient.Server()), reason));
    }
}

} // namespace tremlark

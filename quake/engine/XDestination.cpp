/*
 * Posts composed records to X, on top of the queue that the base class keeps. The quota ledger
 * gives the reason for holding a report back; otherwise the text and map are fitted to the
 * service's limits, sent through the account's client and the answer turned into an outcome. The
 * client is shared with other posting, so it is used only under the account's posting lock. The
 * rules can be replaced at any moment and are therefore read as a copy under their own mutex.
 */
#include "quake/engine/XDestination.h"

#include "quake/Clock.h"
#include "quake/TremlarkLog.h"
#include "quake/engine/LogPlaces.h"
#include "quake/engine/TweetLimit.h"
#include "quake/engine/XAccount.h"
#include "wrenhttp/HttpText.h"
#include "wrenpost2/TweetLength.h"

#include <QDateTime>

#include <exception>
#include <thread>

namespace tremlark {
namespace {

using TClock = std::chrono::steady_clock;

// Whole milliseconds, cut towards zero: 1.9 ms gives 1.
qint64 Ms(TClock::duration span)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

QString LocalMoment(qint64 secondsSinceEpoch)
{
    // Zero or a negative value is no usable moment and would otherwise print as a date around
    // 1970.
    if (secondsSinceEpoch <= 0)
        return QStringLiteral("an unknown time");
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// The words for a hold, for the log; no hold gives an empty string.
QString HoldReason(const TQuotaHold& hold)
{
    switch (hold.Reason) {
    case TQuotaHold::TReason::Reserve:
        return QStringLiteral(
                   "%1 posts left in %2, within the reserve of %3 kept for essential reports; it resets at %4")
            .arg(hold.Left)
            .arg(QuotaWindowName(hold.Window))
            .arg(hold.Reserve)
            .arg(LocalMoment(hold.Until));
    case TQuotaHold::TReason::Spent:
        return QStringLiteral("nothing left in %1; it resets at %2")
            .arg(QuotaWindowName(hold.Window), LocalMoment(hold.Until));
    case TQuotaHold::TReason::Credits:
        return QStringLiteral("the account's credits are spent; the next report tries again from %1")
            .arg(LocalMoment(hold.Until));
    case TQuotaHold::TReason::None:
        break;
    }
    return {};
}

// A text the service would refuse as too long is cut to fit; a failure to measure must not cost
// the warning, which then goes out as composed.
TFittedText FittedOrAsComposed(const QString& text)
{
    try {
        return FitToTweetLimit(text);
    } catch (const std::exception& e) {
        // The failure is logged here and goes no further, so Send carries on with the uncut text.
        WriteErrorLog(log_place::XFit, QString::fromUtf8(e.what()));
        return TFittedText{text};
    }
}

// How long the record took from its taking to the service's answer, and where the time went.
QString PostedLine(const TDestinationPost& post, TClock::time_point turn, TClock::time_point handedOver,
                   const wrenpost::TPostOutcome& outcome)
{
    // The description's round trip is named only where the settings asked for one.
    const QString altText = outcome.AltTextTime.count() > 0
                                ? QStringLiteral("map description %1 ms, ").arg(outcome.AltTextTime.count())
                                : QString();
    // With the record taken at 0 ms, its turn at 5 and the hand-over at 8, this says queued 5 and
    // composed 3. Composed also covers the wait for the posting lock and for a client still busy.
    // The total is read from the clock here, so it can exceed the sum of the parts.
    return QStringLiteral("Posted %1 ms after the record came off the shared list (queued %2 ms, composed %3 ms, "
                          "map upload %4 ms, %5post %6 ms)")
        .arg(Ms(TClock::now() - post.TakenAt))
        .arg(Ms(turn - post.TakenAt))
        .arg(Ms(handedOver - turn))
        .arg(static_cast<qint64>(outcome.UploadTime.count()))
        .arg(altText)
        .arg(static_cast<qint64>(outcome.PostTime.count()));
}

// The map as the service takes it: made smaller only when it is over the service's limit.
std::optional<wrenpost::TTweetPicture> PictureFor(const TImageUpload& map, QString& trouble)
{
    // A map of exactly MaxImageBytes still goes unchanged.
    std::optional<TImageUpload> fitted = map.Bytes.size() <= TXDestination::MaxImageBytes
                                             ? map
                                             : ShrinkImageToLimit(map.Bytes, TXDestination::MaxImageBytes);
    if (!fitted) {
        // Only the map is given up: the caller gets no picture and the reason, and the text is
        // still posted.
        trouble = QStringLiteral("it cannot be made to fit %1 bytes").arg(TXDestination::MaxImageBytes);
        return std::nullopt;
    }
    return wrenpost::TTweetPicture{fitted->Bytes.toStdString(), fitted->ContentType.toStdString()};
}

} // namespace

TXDestination::TXDestination(TXAccount& account, TXRules rules, TThreadRules threadRules, TRecordJournal* journal)
    : TQueuedDestination(XNetwork, log_place::Compose, PostDeadline, threadRules, journal), FAccount(account),
      FRules(rules)
{
    // Started last, since the worker may use the account and the rules as soon as it runs.
    Start();
}

TXDestination::~TXDestination()
{
    // Must come first in the teardown: the worker calls this class's overrides and uses its
    // members, which are gone once this destructor ends. True cuts the waits of a post in flight
    // short.
    Close(true);
}

void TXDestination::SetXRules(const TXRules& rules)
{
    std::lock_guard lock(FRulesMutex);
    FRules = rules;
}

// Returns a copy, so the mutex is not held while a post is composed or sent.
TXRules TXDestination::Rules() const
{
    std::lock_guard lock(FRulesMutex);
    return FRules;
}

QString TXDestination::HoldBackReason(const TDestinationPost&, const TReportChange& change)
{
    // The reserve is read afresh for each report, so changed rules count from the next one. The
    // ledger is given the time in seconds since the epoch, the unit of a hold's Until.
    return HoldReason(FAccount.Ledger().Judge(change.Essential, Rules().Reserve, Now().toSecsSinceEpoch()));
}

TNetworkOutcome TXDestination::Send(const TDestinationPost& post, const QString& replyTo,
                                    const wrenpost::TRetryPolicy& policy)
{
    // Taken before any work, so that the fitting of text and map counts as composing and not as
    // queueing.
    const TClock::time_point turn = TClock::now();
    TNetworkOutcome outcome;
    const TFittedText fitted = FittedOrAsComposed(post.Text);
    if (fitted.Cut())
        WriteInfoLog(LinePlace(), QStringLiteral("The text weighed %1 and was cut to %2 to fit the limit of %3")
                                      .arg(fitted.LengthBefore)
                                      .arg(fitted.LengthAfter)
                                      .arg(wrenpost::MaxWeightedTweetLength));
    wrenpost::TTweetRequest request;
    request.Text = fitted.Text.toStdString();
    request.InReplyTo = replyTo.toStdString();
    request.Report = post.Report.toStdString();
    // An earlier run's post without its map goes without it again.
    if (post.Picture && !post.ImagePath.isEmpty())
        request.Picture = PictureFor(*post.Picture, outcome.PictureTrouble);
    // A description is sent only with a picture: a map that could not be made to fit leaves none
    // to describe.
    if (request.Picture && Rules().AltText)
        request.AltText = post.AltText.toStdString();

    // Held from fetching the client until its abort flag is cleared, so that no other holder of
    // the lock posts with this destination's flag. The shared pointer keeps the client alive
    // during the call.
    std::unique_lock posting(FAccount.PostingLock());
    const std::shared_ptr<wrenpost::TWrenpost2> client = FAccount.Client();
    if (!client) {
        outcome.Reason = QStringLiteral("there is no client: the token files are missing");
        return outcome;
    }
    // The test page's post may still be running on the same client.
    while (client->WorkersRunning() && TClock::now() < policy.Deadline && !AbortFlag()->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Read after the waits above, so RequestAt marks the call to the client and not the start of
    // this method.
    const TClock::time_point handedOver = TClock::now();
    outcome.RequestAt = handedOver;
    // The last value tells the client that an earlier run sent this post already and it may be up.
    const wrenpost::TPostRetry retry{policy.MaxAttempts, policy.Deadline, policy.AttemptLimit,
                                     post.SentBefore.has_value()};
    // The flag is this destination's: the client, which outlives it, keeps it only for this post.
    client->SetAbortFlag(AbortFlag());
    const wrenpost::TTweetAnswer answer = client->PostTweetNow(request, retry);
    client->SetAbortFlag(nullptr);
    // Released before the logging and bookkeeping, which need only the answer.
    posting.unlock();

    const wrenpost::TPostOutcome& sent = answer.Outcome;
    // Done for a refused post as well as for one that went through.
    FAccount.TakeCounts(sent);
    FAccount.ShowRateLimit();
    WriteInfoLog(log_place::XAnswer, QString::fromStdString(answer.Response));
    outcome.Posted = sent.Posted;
    // On X a reply names the post it answers, so one id serves as both the post's and the thread's
    // reference.
    outcome.PostId = outcome.ThreadRef = QString::fromStdString(sent.TweetId);
    outcome.Attempts = sent.Attempts;
    outcome.TextCut = fitted.Cut();
    // Filled in on success too; a status of 0 means that no HTTP answer came.
    outcome.Reason = sent.HttpStatus ? QStringLiteral("status %1").arg(sent.HttpStatus) : QStringLiteral("no answer");
    // Only 401 counts as refused tokens; a 403, for one, stays an ordinary failure.
    outcome.CredentialsRefused = sent.HttpStatus == 401;
    // An upload that was asked for but gave no media id has failed. A trouble noted earlier, such
    // as a map too large to fit, is kept.
    if (outcome.PictureTrouble.isEmpty() && sent.MediaRequested && sent.MediaId.empty())
        outcome.PictureTrouble = QStringLiteral("the upload failed");
    // The client names the report in its own line when it gives up.
    outcome.OutcomeLogged = !sent.Posted && retry.MaxAttempts > 1;
    if (sent.Posted) {
        WriteInfoLog(log_place::XPosted, PostedLine(post, turn, handedOver, sent));
        outcome.OutcomeLogged = true;
    }
    return outcome;
}

QString TXDestination::CredentialsRefusedLine(const QString& reason) const
{
    return QStringLiteral("X refused the account's tokens (%1), also after a refresh; authorise the account again. "
                          "Warnings still go to the other networks")
        .arg(reason);
}

} // namespace tremlark

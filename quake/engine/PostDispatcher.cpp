#include "quake/engine/PostDispatcher.h"

#include "quake/Clock.h"
#include "quake/KmmComposer.h"
#include "quake/MapAltText.h"
#include "quake/TempLog.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/engine/TweetLimit.h"
#include "wrenpost2/TweetLength.h"

#include <exception>

namespace tremlark {
namespace {

const QString PostTweetPlace = QStringLiteral("TOptionsForm.PostTweet");

QString SampleText(const TRenderedTweet& tweet)
{
    return tweet.Text + QStringLiteral("\r\n") + tweet.ImagePath;
}

// Sample mode is on, or off, for exactly one pipeline run, however it ends.
class TTestOutScope
{
public:
    TTestOutScope(bool& flag, bool value) : FFlag(flag), FBefore(flag) { FFlag = value; }
    ~TTestOutScope() { FFlag = FBefore; }
    TTestOutScope(const TTestOutScope&) = delete;
    TTestOutScope& operator=(const TTestOutScope&) = delete;

private:
    bool& FFlag;
    const bool FBefore;
};

// A text the service would refuse as too long is cut to fit; a failure to measure must not cost
// the warning, which then goes out as composed.
TFittedText FittedOrAsComposed(const QString& text)
{
    try {
        return FitToTweetLimit(text);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.PostTweet.FitToTweetLimit"), QString::fromUtf8(e.what()));
        return TFittedText{text};
    }
}

// How a record is named in the log lines of every network.
QString EewReport(const TReportFacts& facts)
{
    return QStringLiteral("earthquake %1 %2").arg(facts.QuakeId, facts.Serial);
}

QString KmmReport(const QString& record, const TItemValueList& list)
{
    return QStringLiteral("detection %1 %2").arg(record.section(u',', 1, 1), list.Value(ReportNumberItem));
}

QString LocalMoment(qint64 secondsSinceEpoch)
{
    if (secondsSinceEpoch <= 0)
        return QStringLiteral("an unknown time");
    return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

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

} // namespace

void TPostDispatcher::Enqueue(const QString& record, qint64 journalId, qint64 takenAtMs)
{
    if (record.isEmpty())
        return;
    const TMoment popped = std::chrono::steady_clock::now();
    FPostQueue.enqueue({record, popped, journalId, std::nullopt});
    TJournalEntry origin;
    origin.Id = journalId;
    origin.TakenAtMs = takenAtMs;
    OfferToOthers(record, popped, origin);
}

QStringList TPostDispatcher::OtherNames() const
{
    QStringList names;
    for (const IDestination* destination : FOthers)
        names.append(destination->Name());
    return names;
}

IDestination* TPostDispatcher::Other(const QString& name) const
{
    for (IDestination* destination : FOthers)
        if (destination->Name() == name)
            return destination;
    return nullptr;
}

// The other networks get the record as it comes, not when X takes it, so that X being slow or
// away never delays them. One that gets nothing of it is finished with it at once.
// origin: its journal entry, as far as the others need it (id, time taken, who may have posted it).
void TPostDispatcher::OfferToOthers(const QString& record, TMoment popped, const TJournalEntry& origin,
                                    const QStringList& names)
{
    const qint64 journalId = origin.Id;
    const QStringList to = names.isEmpty() ? OtherNames() : names;
    if (to.isEmpty())
        return;
    std::optional<TDestinationPost> post;
    try {
        post = ComposeForOthers(record);
    } catch (const std::exception& e) {
        WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
    }
    for (const QString& name : to) {
        IDestination* destination = post ? Other(name) : nullptr;
        if (!destination) {
            if (FJournal && journalId)
                FJournal->DoneFor(journalId, name);
            continue;
        }
        TDestinationPost offered = *post;
        offered.PoppedAt = popped;
        offered.JournalId = journalId;
        offered.TakenAtMs = origin.TakenAtMs;
        if (origin.OthersSent.contains(name))
            offered.SentBefore = origin.OthersSent.value(name);
        destination->Offer(std::move(offered));
    }
}

// The same switches, conditions and templates as X's pipeline, without its temporary log (X's
// own run writes it) and without X's quota and cut.
std::optional<TDestinationPost> TPostDispatcher::ComposeForOthers(const QString& record) const
{
    const QChar type = record.front();
    if (type >= u'0' && type <= u'4') {
        if (!FSettings.EEWEnabled)
            return std::nullopt;
        TItemValueList list;
        MakeList(record, list, TComposeContext{FSettings.CurrentAreaCode, FSettings.GoogleMapsURL});
        if (FConditions.Enabled() && !FConditions.CheckSendConditions(list, true))
            return std::nullopt;
        const TReportFacts facts = TReportFacts::Of(list);
        const TRenderedTweet tweet = ComposeEew(list, FSettings.EewTemplate);
        if (tweet.Text.isEmpty())
            return std::nullopt;
        return TDestinationPost{EewReport(facts), tweet.Text, tweet.ImagePath, MapAltText(list, false), facts, {}};
    }
    if (type == u'5') {
        if (!FSettings.KMMEnabled || FSettings.KMMLogOnly)
            return std::nullopt;
        TItemValueList list;
        MakeKMMList(record, list);
        const TRenderedTweet tweet = RenderTemplate(QString(), FSettings.KmmTemplate, list);
        if (tweet.Text.isEmpty())
            return std::nullopt;
        return TDestinationPost{KmmReport(record, list), tweet.Text,   tweet.ImagePath,
                                MapAltText(list, true),  std::nullopt, {}};
    }
    return std::nullopt;
}

void TPostDispatcher::Resume(const TJournalEntry& entry)
{
    FPostQueue.enqueue({entry.Record, std::chrono::steady_clock::now(), entry.Id,
                        entry.Attempted ? std::optional<TSentTweet>(entry.Sent) : std::nullopt});
}

void TPostDispatcher::ResumeForOthers(const TJournalEntry& entry)
{
    for (const QString& name : entry.Others)
        if (!Other(name))
            WriteInfoLog(
                PostTweetPlace,
                QStringLiteral("Gave up a record the last run left for %1: %1 is no longer posted to").arg(name));
    if (!entry.Others.isEmpty())
        OfferToOthers(entry.Record, std::chrono::steady_clock::now(), entry, entry.Others);
}

TTickOutcome TPostDispatcher::TakeNext(bool clientExists, bool isPosting)
{
    // With X off, records still go through: their journal entries, and the log memo's lines,
    // must not wait for a client that will never post them.
    if (FPostQueue.isEmpty() || isPosting || (!clientExists && FSettings.XEnabled))
        return TTickOutcome::Waiting;
    // The sample window is modal, so ticks still come while it is open: a record taken then is
    // posted at once, not shown as the sample nor kept waiting for the window to close.
    TTestOutScope notSample(FTestOut, false);
    const TQueued queued = FPostQueue.dequeue();
    const QString& record = queued.Record;
    FPoppedAt = queued.PoppedAt;
    FTakenAt = std::chrono::steady_clock::now();
    FTaking = queued.JournalId;
    TTickOutcome outcome = TTickOutcome::Ignored;
    TRecordOutcome handled = TRecordOutcome::Dropped;
    const QChar type = record.isEmpty() ? QChar() : record.front();
    if (queued.Sent && !FSettings.XEnabled) {
        WriteInfoLog(PostTweetPlace, QStringLiteral("Dropped a tweet the last run sent without its answer: X is no "
                                                    "longer posted to"));
        outcome = TTickOutcome::Handled;
    } else if (queued.Sent) {
        Resend(record, *queued.Sent);
        handled = TRecordOutcome::Posted;
        outcome = TTickOutcome::Handled;
    } else if (!record.isEmpty() && (type < u'0' || type > u'9')) {
        WriteErrorLog(QStringLiteral("TOptionsForm.MakeList.Timer1Timer"),
                      QStringLiteral("'%1' is not a valid integer value")
                          .arg(type.category() == QChar::Other_Control ? QStringLiteral("?") : QString(type)));
        outcome = TTickOutcome::Rejected;
    } else if (const int kind = type.unicode() - u'0'; !record.isEmpty() && kind <= 5) {
        handled = kind == 5 ? PostTweetKMM(record) : PostTweet(record);
        outcome = TTickOutcome::Handled;
    }
    // Whatever did not go to the service has its outcome logged, or needs none, by now.
    if (handled != TRecordOutcome::Posted && FJournal && FTaking)
        FJournal->Done(FTaking);
    FTaking = 0;
    return outcome;
}

TRecordOutcome TPostDispatcher::PostTweet(const QString& record)
{
    try {
        return RunEew(record);
    } catch (const std::exception& e) {
        WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
        return TRecordOutcome::Failed;
    }
}

TRecordOutcome TPostDispatcher::PostTweetKMM(const QString& record)
{
    try {
        return RunKmm(record);
    } catch (const std::exception& e) {
        WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
        return TRecordOutcome::Failed;
    }
}

TRecordOutcome TPostDispatcher::SampleEew()
{
    TTestOutScope sample(FTestOut, true);
    return PostTweet(SampleEewRecord());
}

TRecordOutcome TPostDispatcher::SampleKmm()
{
    TTestOutScope sample(FTestOut, true);
    return PostTweetKMM(SampleKmmRecord());
}

TRecordOutcome TPostDispatcher::RunEew(const QString& record)
{
    if (!FSettings.EEWEnabled)
        return TRecordOutcome::Dropped;
    TItemValueList list;
    MakeList(record, list, TComposeContext{FSettings.CurrentAreaCode, FSettings.GoogleMapsURL});
    if (FConditions.Enabled()) {
        if (FConditions.TempLogEnabled())
            WriteTempLog(SListEntry(list));
        if (!FConditions.CheckSendConditions(list))
            return TRecordOutcome::Filtered;
    }
    if (!FTestOut && !FSettings.XEnabled)
        return TRecordOutcome::Dropped;
    const TReportFacts facts = TReportFacts::Of(list);
    if (!FTestOut && HoldBack(&facts, EewReport(facts)))
        return TRecordOutcome::HeldBack;
    return Deliver(ComposeEew(list, FSettings.EewTemplate), FSettings.XAltText ? MapAltText(list, false) : QString(),
                   &facts);
}

TRecordOutcome TPostDispatcher::RunKmm(const QString& record)
{
    if (!FSettings.KMMEnabled)
        return TRecordOutcome::Dropped;
    TItemValueList list;
    MakeKMMList(record, list);
    const TRenderedTweet tweet = RenderTemplate(QString(), FSettings.KmmTemplate, list);
    if (!FTestOut && FSettings.KMMLogOnly) {
        FTarget.AppendMemo(SampleText(tweet));
        return TRecordOutcome::LogOnly;
    }
    if (!FTestOut && !FSettings.XEnabled)
        return TRecordOutcome::Dropped;
    if (!FTestOut && HoldBack(nullptr, KmmReport(record, list)))
        return TRecordOutcome::HeldBack;
    return Deliver(tweet, FSettings.XAltText ? MapAltText(list, true) : QString());
}

bool TPostDispatcher::HoldBack(const TReportFacts* facts, const QString& report)
{
    const TPostedQuakes::TPosted* last = facts ? FPostedQuakes.Latest(facts->QuakeId) : nullptr;
    // A strong-motion detection is a follow-up to nothing, and never essential.
    const TReportChange change = facts ? CompareReport(last ? &last->Facts : nullptr, *facts) : TReportChange{};
    QString why;
    if (const TQuotaHold hold = FLedger.Judge(change.Essential, FSettings.Reserve, Now().toSecsSinceEpoch()))
        why = HoldReason(hold);
    else if (facts && FSettings.SignificantOnly && !change.Significant)
        why = QStringLiteral("nothing changed since %1, the last report posted").arg(last->Facts.Serial);
    if (why.isEmpty())
        return false;
    WriteInfoLog(PostTweetPlace, QStringLiteral("Held back %1: %2").arg(report, why));
    return true;
}

TRecordOutcome TPostDispatcher::Deliver(const TRenderedTweet& tweet, const QString& altText, const TReportFacts* facts)
{
    const TFittedText fitted = FittedOrAsComposed(tweet.Text);
    if (FTestOut) {
        FTarget.ShowSample(SampleText(TRenderedTweet{fitted.Text, tweet.ImagePath}));
        return TRecordOutcome::Sample;
    }
    if (fitted.Text.isEmpty()) {
        // Taken and not posted: say so, so that no report disappears without a trace.
        WriteErrorLog(PostTweetPlace, QStringLiteral("The template gave an empty text; nothing was posted"));
        return TRecordOutcome::Empty;
    }
    if (fitted.Cut())
        WriteInfoLog(PostTweetPlace, QStringLiteral("The text weighed %1 and was cut to %2 to fit the limit of %3")
                                         .arg(fitted.LengthBefore)
                                         .arg(fitted.LengthAfter)
                                         .arg(wrenpost::MaxWeightedTweetLength));
    FInFlight = facts ? std::optional<TReportFacts>(*facts) : std::nullopt;
    const TPostedQuakes::TPosted* last = facts ? FPostedQuakes.Latest(facts->QuakeId) : nullptr;
    const QString inReplyTo = FSettings.ReplyThread && last ? last->TweetId : QString();
    Send({fitted.Text, tweet.ImagePath, inReplyTo, tweet.ImagePath.isEmpty() ? QString() : altText}, false);
    return TRecordOutcome::Posted;
}

// The journal knows what goes before the service may have seen it.
void TPostDispatcher::Send(const TSentTweet& tweet, bool earlierAttempt)
{
    FInFlightId = FTaking;
    if (FJournal && FInFlightId)
        FJournal->Attempted(FInFlightId, tweet);
    FTarget.PostTweet(tweet.Text, tweet.ImagePath, false, tweet.InReplyTo, earlierAttempt, tweet.AltText);
}

// A post an earlier run sent and did not see answered goes again as it was, rules and all
// already applied; a warning's facts still keep its earthquake's thread going.
void TPostDispatcher::Resend(const QString& record, const TSentTweet& sent)
{
    FInFlight.reset();
    if (!record.isEmpty() && record.front() >= u'0' && record.front() < u'5') {
        try {
            TItemValueList list;
            MakeList(record, list, TComposeContext{FSettings.CurrentAreaCode, FSettings.GoogleMapsURL});
            FInFlight = TReportFacts::Of(list);
        } catch (const std::exception& e) {
            WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
        }
    }
    Send(sent, true);
}

void TPostDispatcher::PostEnded(bool posted, const QString& tweetId)
{
    if (FInFlight && posted)
        FPostedQuakes.Posted(*FInFlight, tweetId);
    FInFlight.reset();
    if (FJournal && FInFlightId)
        FJournal->Done(FInFlightId);
    FInFlightId = 0;
}

void TPostDispatcher::PostAbandoned()
{
    FInFlight.reset();
    FInFlightId = 0;
}

const TPostedQuakes::TPosted* TPostedQuakes::Latest(const QString& quakeId) const
{
    for (const TPosted& posted : FLatest)
        if (posted.Facts.QuakeId == quakeId)
            return &posted;
    return nullptr;
}

void TPostedQuakes::Posted(const TReportFacts& facts, const QString& tweetId)
{
    // A post taken without its answer leaves the earlier tweet as the one to answer.
    QString answerTo = tweetId;
    if (const TPosted* earlier = Latest(facts.QuakeId); earlier && answerTo.isEmpty())
        answerTo = earlier->TweetId;
    FLatest.removeIf([&](const TPosted& posted) { return posted.Facts.QuakeId == facts.QuakeId; });
    FLatest.append({facts, answerTo});
    if (FLatest.size() > Kept)
        FLatest.removeFirst();
}

void PostTweetResult(const QString& result)
{
    WriteInfoLog(QStringLiteral("TwitterResult"), result);
}

QString OutputMemoLine(const QString& text)
{
    return Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral(" - ") + text;
}

} // namespace tremlark

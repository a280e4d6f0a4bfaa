#include "PostDispatcher.h"

#include "Clock.h"
#include "KmmComposer.h"
#include "TempLog.h"
#include "TremlarkCommonUnit.h"
#include "TweetLimit.h"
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

void TPostDispatcher::Enqueue(const QString& record)
{
    if (!record.isEmpty())
        FPostQueue.enqueue({record, std::chrono::steady_clock::now()});
}

TTickOutcome TPostDispatcher::Timer1Timer(bool clientExists, bool isPosting)
{
    if (FPostQueue.isEmpty() || !clientExists || isPosting)
        return TTickOutcome::Waiting;
    // The sample window is modal, so ticks still come while it is open: a record taken then is
    // posted at once, not shown as the sample nor kept waiting for the window to close.
    TTestOutScope notSample(FTestOut, false);
    const TQueued queued = FPostQueue.dequeue();
    const QString& record = queued.Record;
    FPoppedAt = queued.PoppedAt;
    FTakenAt = std::chrono::steady_clock::now();
    if (record.isEmpty())
        return TTickOutcome::Ignored;
    const QChar type = record.front();
    if (type < u'0' || type > u'9') {
        WriteErrorLog(QStringLiteral("TOptionsForm.MakeList.Timer1Timer"),
                      QStringLiteral("'%1' is not a valid integer value")
                          .arg(type.category() == QChar::Other_Control ? QStringLiteral("?") : QString(type)));
        return TTickOutcome::Rejected;
    }
    const int kind = type.unicode() - u'0';
    if (kind == 5) {
        PostTweetKMM(record);
        return TTickOutcome::Handled;
    }
    if (kind < 5) {
        PostTweet(record);
        return TTickOutcome::Handled;
    }
    return TTickOutcome::Ignored;
}

TPostOutcome TPostDispatcher::PostTweet(const QString& record)
{
    try {
        return RunEew(record);
    } catch (const std::exception& e) {
        WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
        return TPostOutcome::Failed;
    }
}

TPostOutcome TPostDispatcher::PostTweetKMM(const QString& record)
{
    try {
        return RunKmm(record);
    } catch (const std::exception& e) {
        WriteErrorLog(PostTweetPlace, QString::fromUtf8(e.what()));
        return TPostOutcome::Failed;
    }
}

TPostOutcome TPostDispatcher::SampleEew()
{
    TTestOutScope sample(FTestOut, true);
    return PostTweet(SampleEewRecord());
}

TPostOutcome TPostDispatcher::SampleKmm()
{
    TTestOutScope sample(FTestOut, true);
    return PostTweetKMM(SampleKmmRecord());
}

TPostOutcome TPostDispatcher::RunEew(const QString& record)
{
    if (!FSettings.EEWEnabled)
        return TPostOutcome::Dropped;
    TItemValueList list;
    MakeList(record, list, TComposeContext{FSettings.CurrentAreaCode, FSettings.GoogleMapsURL});
    if (FConditions.Enabled()) {
        if (FConditions.TempLogEnabled())
            WriteTempLog(SListEntry(list));
        if (!FConditions.CheckSendConditions(list))
            return TPostOutcome::Filtered;
    }
    const TReportFacts facts = TReportFacts::Of(list);
    if (!FTestOut && HoldBack(&facts, QStringLiteral("earthquake %1 %2").arg(facts.QuakeId, facts.Serial)))
        return TPostOutcome::HeldBack;
    return Deliver(ComposeEew(list, FSettings.EewTemplate), &facts);
}

TPostOutcome TPostDispatcher::RunKmm(const QString& record)
{
    if (!FSettings.KMMEnabled)
        return TPostOutcome::Dropped;
    TItemValueList list;
    MakeKMMList(record, list);
    const TRenderedTweet tweet = RenderTemplate(QString(), FSettings.KmmTemplate, list);
    if (!FTestOut && FSettings.KMMLogOnly) {
        FTarget.AppendMemo(SampleText(tweet));
        return TPostOutcome::LogOnly;
    }
    if (!FTestOut &&
        HoldBack(nullptr,
                 QStringLiteral("detection %1 %2").arg(record.section(u',', 1, 1), list.Value(ReportNumberItem))))
        return TPostOutcome::HeldBack;
    return Deliver(tweet);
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

TPostOutcome TPostDispatcher::Deliver(const TRenderedTweet& tweet, const TReportFacts* facts)
{
    const TFittedText fitted = FittedOrAsComposed(tweet.Text);
    if (FTestOut) {
        FTarget.ShowSample(SampleText(TRenderedTweet{fitted.Text, tweet.ImagePath}));
        return TPostOutcome::Sample;
    }
    if (fitted.Text.isEmpty()) {
        // Taken and not posted: say so, so that no report disappears without a trace.
        WriteErrorLog(PostTweetPlace, QStringLiteral("The template gave an empty text; nothing was posted"));
        return TPostOutcome::Empty;
    }
    if (fitted.Cut())
        WriteInfoLog(PostTweetPlace, QStringLiteral("The text weighed %1 and was cut to %2 to fit the limit of %3")
                                         .arg(fitted.LengthBefore)
                                         .arg(fitted.LengthAfter)
                                         .arg(wrenpost::MaxWeightedTweetLength));
    FInFlight = facts ? std::optional<TReportFacts>(*facts) : std::nullopt;
    const TPostedQuakes::TPosted* last = facts ? FPostedQuakes.Latest(facts->QuakeId) : nullptr;
    const QString inReplyTo = FSettings.ReplyThread && last ? last->TweetId : QString();
    FTarget.PostTweet(fitted.Text, tweet.ImagePath, false, inReplyTo);
    return TPostOutcome::Posted;
}

void TPostDispatcher::PostEnded(bool posted, const QString& tweetId)
{
    if (FInFlight && posted)
        FPostedQuakes.Posted(*FInFlight, tweetId);
    FInFlight.reset();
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

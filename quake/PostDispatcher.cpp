#include "PostDispatcher.h"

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
    return Deliver(ComposeEew(list, FSettings.EewTemplate), list.Value(QStringLiteral("地震 ID")));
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
    return Deliver(tweet);
}

TPostOutcome TPostDispatcher::Deliver(const TRenderedTweet& tweet, const QString& quakeId)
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
    FQuakeInFlight = quakeId;
    const QString inReplyTo = FSettings.ReplyThread && !quakeId.isEmpty() ? FThreads.LatestTweet(quakeId) : QString();
    FTarget.PostTweet(fitted.Text, tweet.ImagePath, false, inReplyTo);
    return TPostOutcome::Posted;
}

void TPostDispatcher::PostEnded(const QString& tweetId)
{
    if (!FQuakeInFlight.isEmpty() && !tweetId.isEmpty())
        FThreads.Posted(FQuakeInFlight, tweetId);
    FQuakeInFlight.clear();
}

QString TQuakeThreads::LatestTweet(const QString& quakeId) const
{
    for (const auto& [quake, tweet] : FLatest)
        if (quake == quakeId)
            return tweet;
    return {};
}

void TQuakeThreads::Posted(const QString& quakeId, const QString& tweetId)
{
    FLatest.removeIf([&](const auto& entry) { return entry.first == quakeId; });
    FLatest.append({quakeId, tweetId});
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

#pragma once

// The post queue and what one poller tick, one early warning and one strong-motion record lead
// to. The settings window supplies the switches and binds the outputs (the API client's
// PostTweet, the sample window, the log memo).

#include "quake/EewComposer.h"
#include "quake/SendConditions.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/Destination.h"
#include "quake/engine/FollowUpRule.h"
#include "quake/engine/QuotaLedger.h"
#include "quake/engine/RecordJournal.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

namespace tremlark {

// Outputs of the pipelines, bound by the settings window.
class TPostTarget
{
public:
    virtual ~TPostTarget() = default;
    // The client's PostTweet with the result going to PostTweetResult; inReplyTo: the id of the
    // tweet it answers, empty for one of its own; earlierAttempt: an earlier run sent it already;
    // altText: the picture's description, empty for none.
    virtual void PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif, const QString& inReplyTo,
                           bool earlierAttempt, const QString& altText) = 0;
    // TDisplayForm: set the text and show it modally.
    virtual void ShowSample(const QString& text) = 0;
    // One line appended to the log memo.
    virtual void AppendMemo(const QString& line) = 0;
};

// The window's switches and templates that the pipelines read.
struct TPostSettings
{
    bool XEnabled = true;    // "投稿先": X is one of the networks posted to
    bool XAltText = false;   // the map's description on X, at one more round trip per warning
    bool EEWEnabled = true;  // "緊急地震速報をTweetする"
    bool KMMEnabled = false; // "強震モニタ監視による地震検出をTweetする"
    bool KMMLogOnly = false; // "ログのみに出力"
    QStringList EewTemplate = LoadTemplate(DefaultEewBody());
    QStringList KmmTemplate = LoadTemplate(DefaultKmmBody());
    QString GoogleMapsURL = DefaultGoogleMapsURL();
    int CurrentAreaCode = DefaultAreaCode;
    bool ReplyThread = false;     // "同じ地震の続報を返信にする"
    bool SignificantOnly = false; // follow-ups only when they change something
    TQuotaReserve Reserve;
};

// The latest report of each of the last earthquakes this run posted a report of, and its tweet,
// so that a later report can answer it and be weighed against it.
class TPostedQuakes
{
public:
    static constexpr qsizetype Kept = 16;
    struct TPosted
    {
        TReportFacts Facts;
        QString TweetId;
    };
    // Null when no report of that earthquake was posted.
    const TPosted* Latest(const QString& quakeId) const;
    void Posted(const TReportFacts& facts, const QString& tweetId);

private:
    QList<TPosted> FLatest; // most recent last
};

// What became of one record handed to a pipeline.
enum class TRecordOutcome
{
    Dropped,  // the tab's switch is off, or X is not posted to
    Filtered, // the sending conditions said no
    Posted,   // handed to the client
    HeldBack, // kept from the service by the quota or the follow-up rule (info-logged)
    Empty,    // the composed text was empty: nothing posted (error-logged)
    Sample,   // shown in the sample window
    LogOnly,  // written to the log memo only
    Failed    // an error, logged under "TOptionsForm.PostTweet"
};

// What one poller tick did.
enum class TTickOutcome
{
    Waiting,  // nothing taken: queue empty, no client, or a post in flight
    Ignored,  // taken off; its record type asks for nothing
    Rejected, // taken off; its first character is not a digit (error-logged)
    Handled   // taken off and run through a pipeline
};

class TPostDispatcher
{
public:
    explicit TPostDispatcher(TPostTarget& target) : FTarget(target) {}

    TPostSettings& Settings() { return FSettings; }
    const TPostSettings& Settings() const { return FSettings; }
    TSendConditions& Conditions() { return FConditions; }
    const TSendConditions& Conditions() const { return FConditions; }

    using TMoment = std::chrono::steady_clock::time_point;

    // Records go through the journal from the moment they are queued until their outcome is
    // logged; without one (the default) nothing is kept.
    void SetJournal(TRecordJournal* journal) { FJournal = journal; }
    // The other networks, each offered every record as it is queued; none by default. The caller
    // keeps them alive while they are set.
    void SetOtherDestinations(std::vector<IDestination*> others) { FOthers = std::move(others); }
    // Their names, for the journal to know whom a record waits for.
    QStringList OtherNames() const;
    // PostQueue: empty lines are not queued. Each record keeps the moment it came off the shared
    // list; journalId: its entry in the journal, 0 for none, taken at takenAtMs.
    void Enqueue(const QString& record, qint64 journalId = 0, qint64 takenAtMs = 0);
    // What an earlier run left open for X, queued in its order: a record it sent goes again as it
    // was sent.
    void Resume(const TJournalEntry& entry);
    // What it left open for the other networks, offered to each of them that is still posted to.
    void ResumeForOthers(const TJournalEntry& entry);
    qsizetype QueueLength() const { return FPostQueue.size(); }

    // One step of the poller: takes the oldest record only while a client exists (or X is off)
    // and no post is in flight, and hands it on by its record type, never as a sample, even while a
    // sample window is showing.
    TTickOutcome TakeNext(bool clientExists, bool isPosting);

    TRecordOutcome PostTweet(const QString& record);
    TRecordOutcome PostTweetKMM(const QString& record);
    // The automatic post in flight ended; posted: the service took it, as tweetId when one came.
    void PostEnded(bool posted, const QString& tweetId);
    // The post in flight was cut short by the program's end: its journal entry stays open.
    void PostAbandoned();
    // The service's counts, kept up to date by the host from every answer.
    TQuotaLedger& Ledger() { return FLedger; }
    const TQuotaLedger& Ledger() const { return FLedger; }
    // Of the record handled last: when it came off the shared list, and when it was taken off the queue.
    TMoment PoppedAt() const { return FPoppedAt; }
    TMoment TakenAt() const { return FTakenAt; }

    // The sample buttons: the tab's sample record through its whole pipeline, shown, never posted.
    TRecordOutcome SampleEew();
    TRecordOutcome SampleKmm();
    bool TestOut() const { return FTestOut; }

private:
    // Offers the record to the named networks, or to all of them when names is empty.
    void OfferToOthers(const QString& record, TMoment popped, const TJournalEntry& origin,
                       const QStringList& names = {});
    IDestination* Other(const QString& name) const;
    std::optional<TDestinationPost> ComposeForOthers(const QString& record) const;
    TRecordOutcome RunEew(const QString& record);
    TRecordOutcome RunKmm(const QString& record);
    TRecordOutcome Deliver(const TRenderedTweet& tweet, const QString& altText, const TReportFacts* facts = nullptr);
    void Send(const TSentTweet& tweet, bool earlierAttempt);
    void Resend(const QString& record, const TSentTweet& sent);
    // Whether the service should not see this report now; if so, its one information line is written.
    bool HoldBack(const TReportFacts* facts, const QString& report);

    TPostTarget& FTarget;
    TPostSettings FSettings;
    TSendConditions FConditions;
    struct TQueued
    {
        QString Record;
        TMoment PoppedAt;
        qint64 JournalId = 0;
        std::optional<TSentTweet> Sent; // sent by an earlier run
    };
    QQueue<TQueued> FPostQueue;
    TMoment FPoppedAt;
    TMoment FTakenAt;
    bool FTestOut = false;
    TPostedQuakes FPostedQuakes;
    TQuotaLedger FLedger;
    std::optional<TReportFacts> FInFlight; // the warning being posted; none for others
    TRecordJournal* FJournal = nullptr;
    std::vector<IDestination*> FOthers;
    qint64 FTaking = 0;     // the journal entry of the record being handled
    qint64 FInFlightId = 0; // the journal entry of the post in flight
};

// The client's result of an automatic post goes to the information log.
void PostTweetResult(const QString& result);

// A log memo line: "yyyy/mm/dd hh:nn:ss - " + text.
QString OutputMemoLine(const QString& text);

} // namespace tremlark

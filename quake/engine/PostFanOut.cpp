/*
 * Turns one record line into a finished post and hands a copy to each destination, or closes the
 * record's journal entry for networks that get nothing. Offer takes new records and Resume takes
 * those an earlier run left; both go through Compose, which applies the send conditions and the
 * settings once for all networks. Sample follows the same conditions and composition but returns
 * text and offers nothing.
 */
#include "quake/engine/PostFanOut.h"

#include "quake/KmmComposer.h"
#include "quake/TempLog.h"
#include "quake/TremlarkLog.h"
#include "quake/engine/LogPlaces.h"
#include "quake/engine/MapPicture.h"
#include "quake/engine/TweetLimit.h"

#include <exception>

namespace tremlark {

QStringList TPostFanOut::Networks() const
{
    QStringList names;
    for (const IDestination* destination : FDestinations)
        names.append(destination->Name());
    return names;
}

// Null when no destination has the name, which is how Resume recognises a network that is no
// longer configured.
IDestination* TPostFanOut::Destination(const QString& name) const
{
    for (IDestination* destination : FDestinations)
        if (destination->Name() == name)
            return destination;
    return nullptr;
}

// An id of 0 means the record has no journal entry, so there is nothing to close.
void TPostFanOut::Finish(qint64 journalId, const QStringList& networks) const
{
    if (!FJournal || !journalId)
        return;
    for (const QString& network : networks)
        FJournal->Done(journalId, network);
}

// True means only that the conditions do not stop the record: detections, and warnings while
// EEWEnabled is off, pass here and are left to ComposePost's verdict.
bool TPostFanOut::PassesConditions(const TWarningRecord& record) const
{
    if (record.Kind != TRecordKind::Warning || !FSettings.EEWEnabled || !FConditions.Enabled())
        return true;
    // Written before the check, so warnings the conditions turn down are in the temporary log too.
    if (FConditions.TempLogEnabled())
        WriteTempLog(SListEntry(record.List));
    return FConditions.CheckSendConditions(record.List);
}

// Gives nullopt for a filtered record, any verdict but Post, and an exception alike, so callers
// need one test to know there is nothing new to post. Journal id and times are left for the caller
// to fill in.
std::optional<TDestinationPost> TPostFanOut::Compose(const QString& line) const
{
    try {
        const TWarningRecord record = ReadWarningRecord(line, FSettings.ComposeContext());
        if (!PassesConditions(record))
            return std::nullopt;
        const TComposition composition = ComposePost(record, FSettings);
        switch (composition.Verdict) {
        case TComposed::Post:
            break;
        case TComposed::Invalid:
            WriteErrorLog(log_place::BadRecord, record.Invalid);
            return std::nullopt;
        case TComposed::Empty:
            // Taken and not posted: say so, so that no report disappears without a trace.
            WriteErrorLog(log_place::Compose, QStringLiteral("The template gave an empty text for %1; nothing was "
                                                             "posted")
                                                  .arg(record.Report));
            return std::nullopt;
        case TComposed::LogOnly:
            if (FMemo)
                FMemo(composition.Post.Text);
            return std::nullopt;
        case TComposed::Dropped:
            return std::nullopt;
        }
        const TComposedPost& composed = composition.Post;
        TDestinationPost post;
        post.Report = composed.Report;
        post.Text = composed.Text;
        post.ImagePath = composed.ImagePath;
        post.AltText = composed.AltText;
        post.Facts = composed.Facts;
        // Read once here, so the destinations share one reading; a problem with the picture
        // travels along in PictureTrouble and does not stop the post.
        const TMapPicture map = ReadMapPicture(composed.ImagePath);
        post.Picture = map.Picture;
        post.PictureTrouble = map.Trouble;
        return post;
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::Compose, QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

void TPostFanOut::Offer(const QString& record, qint64 journalId, qint64 takenAtMs,
                        std::chrono::steady_clock::time_point takenAt, const TLocalSteps& steps)
{
    if (record.isEmpty())
        return;
    std::optional<TDestinationPost> post = Compose(record);
    if (!post) {
        // No destination will report back on this record, so its entry is closed for every network
        // now.
        Finish(journalId, Networks());
        return;
    }
    post->TakenAt = takenAt;
    post->JournalId = journalId;
    post->TakenAtMs = takenAtMs;
    post->Steps = steps;
    post->Steps.ComposedAt = std::chrono::steady_clock::now();
    for (IDestination* destination : FDestinations) {
        // Stamped anew for each destination, so time spent in an earlier one's Offer shows up
        // here, while ComposedAt is common to all.
        post->Steps.OfferedAt = std::chrono::steady_clock::now();
        destination->Offer(*post);
    }
}

// For example, with networks A, B and C left, C no longer configured, only B in Sent and nothing
// composed: C and A are finished, and B is offered again with what it sent.
void TPostFanOut::Resume(const TJournalEntry& entry)
{
    QStringList offered;
    for (const QString& name : entry.Networks) {
        if (Destination(name))
            offered.append(name);
        else {
            WriteInfoLog(
                log_place::Compose,
                QStringLiteral("Gave up a record the last run left for %1: %1 is no longer posted to").arg(name));
            Finish(entry.Id, {name});
        }
    }
    if (offered.isEmpty())
        return;
    // Done only once a destination is known to remain, since composing can also write log and memo
    // lines.
    std::optional<TDestinationPost> post = Compose(entry.Record);
    const auto now = std::chrono::steady_clock::now();
    for (const QString& name : offered) {
        // One that may have posted it goes again as it sent it, whatever the settings say now.
        const bool sentBefore = entry.Sent.contains(name);
        if (!post && !sentBefore) {
            Finish(entry.Id, {name});
            continue;
        }
        TDestinationPost resumed = post.value_or(TDestinationPost{});
        if (!post) {
            // Kept from now on by its switch, but perhaps posted already: it keeps its thread going.
            try {
                const TWarningRecord record = ReadWarningRecord(entry.Record, FSettings.ComposeContext());
                resumed.Report = record.Report;
                resumed.Facts = record.Facts;
            } catch (const std::exception& e) {
                WriteErrorLog(log_place::Compose, QString::fromUtf8(e.what()));
            }
            // Nothing was composed, so the picture comes from the path stored with the earlier
            // attempt.
            const TMapPicture map = ReadMapPicture(entry.Sent.value(name).ImagePath);
            resumed.Picture = map.Picture;
            resumed.PictureTrouble = map.Trouble;
        }
        // A deadline from a moment of the last run would have run out already.
        resumed.TakenAt = now;
        resumed.JournalId = entry.Id;
        resumed.TakenAtMs = entry.TakenAtMs;
        if (sentBefore)
            resumed.SentBefore = entry.Sent.value(name);
        Destination(name)->Offer(std::move(resumed));
    }
}

// Exceptions are not caught here, unlike in Compose, and reach the caller. Nullopt means the
// conditions or the verdict kept the sample back.
std::optional<QString> TPostFanOut::Sample(bool strongMotion) const
{
    const TWarningRecord record =
        ReadWarningRecord(strongMotion ? SampleKmmRecord() : SampleEewRecord(), FSettings.ComposeContext());
    if (!PassesConditions(record))
        return std::nullopt;
    // Changed on a copy, so live posting keeps its own KMMLogOnly.
    TPostSettings settings = FSettings;
    settings.KMMLogOnly = false; // the sample shows what would be posted
    const TComposition composition = ComposePost(record, settings);
    // Empty is let through, so a template that yields no text can be seen as such in the sample.
    if (composition.Verdict != TComposed::Post && composition.Verdict != TComposed::Empty)
        return std::nullopt;
    return ShownText(FitToTweetLimit(composition.Post.Text).Text, composition.Post.ImagePath);
}

} // namespace tremlark

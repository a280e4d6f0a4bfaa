/*
 * Posts one note, with a picture if there is one, and tries to keep it from appearing twice. Post
 * fits the text to the server's limit, uploads the picture, then creates the note under the retry
 * policy. When an earlier sending may have been taken, it looks through the account's latest notes
 * before sending again; when a sending was repeated on a new connection, it looks for a second
 * copy and deletes it. The account id and text limit, once learnt, are kept for later posts.
 */
#include "misskey/MisskeyPoster.h"

#include "PictureFile.h"
#include "misskey/MisskeyAnswers.h"
#include "misskey/NoteText.h"
#include "wrenhttp/PictureType.h"
#include "wrenhttp/RetryAfter.h"

#include <algorithm>
#include <chrono>

namespace misskey {

namespace {

using Clock = std::chrono::steady_clock;

// The error message is shown only beside a code: "status 400 CODE: message", or just "status 502"
// when the body holds no readable error.
std::string Describe(const TMisskeyExchange& exchange)
{
    if (exchange.Status == 0)
        return "no answer (" + exchange.Failure + ")";
    const TMisskeyError error = ReadError(exchange.Body);
    std::string text = "status " + std::to_string(exchange.Status);
    if (!error.Code.empty())
        text += " " + error.Code + (error.Message.empty() ? std::string() : ": " + error.Message);
    return text;
}

// A look or a deletion may take no longer than a short attempt, nor than the try it serves.
long LookLimit(long timeLimitMs)
{
    // A limit of 0 means no cap on the try, so it must not go through min, which would pick 0 and
    // leave the look uncapped.
    return timeLimitMs > 0 ? std::min<long>(timeLimitMs, TMisskeyPoster::LookAttemptLimit.count())
                           : static_cast<long>(TMisskeyPoster::LookAttemptLimit.count());
}

} // namespace

// Needs the account's id first, so the first call may send two requests, each with the full time
// limit; later calls use the id kept in FAccountId.
TMisskeyExchange TMisskeyPoster::LatestNotes(long timeLimitMs)
{
    if (!FAccountId) {
        TMisskeyExchange me = FClient.Account(timeLimitMs);
        if (me.Succeeded())
            FAccountId = ReadAccountId(me.Body);
        if (!FAccountId) {
            if (me.Succeeded()) {
                // A 2xx answer without an id would pass for a list of notes at the callers; status
                // 0 makes it a failed look with a reason.
                me.Status = 0;
                me.Failure = "the server's answer named no account";
            }
            return me;
        }
    }
    return FClient.LatestNotes(*FAccountId, NotesLookedAt, timeLimitMs);
}

TMisskeyPoster::TLook TMisskeyPoster::LookForNote(const TNoteRequest& note, long timeLimitMs)
{
    TLook look;
    look.Answer = LatestNotes(LookLimit(timeLimitMs));
    if (look.Answer.Succeeded()) {
        // Looked without NoteId means the list was read and holds no such note; without Looked
        // nothing is known, and the caller must allow for a copy.
        look.Looked = true;
        look.NoteId = FindNote(look.Answer.Body, note.Text, note.ReplyId);
    }
    return look;
}

// Called when the answer is for a second sending. If exactly one matching note was made during the
// try before the answered one, the answered one is deleted and the earlier kept. In any doubt
// nothing is deleted and Left says why.
TMisskeyPoster::TCopyCheck TMisskeyPoster::DropSecondCopy(const TNoteRequest& note, const std::string& answeredId,
                                                          std::chrono::milliseconds tryTime, long timeLimitMs)
{
    TCopyCheck check;
    const long limit = LookLimit(timeLimitMs);
    const TMisskeyExchange listed = LatestNotes(limit);
    if (!listed.Succeeded()) {
        check.Left = "the first sending may have made it too, and the account's notes could not be read (" +
                     Describe(listed) + ")";
        return check;
    }
    const std::vector<TListedNote> alike = FindNotes(listed.Body, note.Text, note.ReplyId);
    const auto answered =
        std::find_if(alike.begin(), alike.end(), [&](const TListedNote& n) { return n.Id == answeredId; });
    // The answered note's own time is the yardstick for the others, so without it no copy can be
    // told.
    if (answered == alike.end() || !answered->CreatedMs) {
        check.Left = "the first sending may have made it too, and the account's notes do not show when note " +
                     answeredId + " was made";
        return check;
    }
    // The first sending's copy was made before the answered one, by no more than the try took: told
    // on the server's own clock, so that its offset from ours does not count. Both times are cut to
    // the millisecond.
    const long long span = tryTime.count() + 1;
    std::vector<std::string> copies;
    for (const TListedNote& other : alike) {
        // The same text with other files is a different post, and a note without a time cannot be
        // placed within the try.
        if (other.Id == answeredId || !other.CreatedMs || other.FileIds != answered->FileIds)
            continue;
        // After a try of 1200 ms the span is 1201: a note made 0 to 1201 ms before the answered
        // one counts as a copy. One made 1202 ms before, or any time after, does not.
        const long long before = *answered->CreatedMs - *other.CreatedMs;
        if (before >= 0 && before <= span)
            copies.push_back(other.Id);
    }
    if (copies.empty())
        return check; // the first sending made nothing
    // With several candidates it is unclear which came from this try, so none is touched. The
    // count adds the answered note: two candidates are reported as 3.
    if (copies.size() > 1) {
        check.Left = std::to_string(copies.size() + 1) + " notes like it were made during the try, too many to tell";
        return check;
    }
    const TMisskeyExchange deleted = FClient.DeleteNote(answeredId, limit);
    // A deletion sent twice itself is answered for the second sending, which finds the note gone.
    const bool gone = deleted.Succeeded() || (deleted.Resent && ReadError(deleted.Body).Code == "NO_SUCH_NOTE");
    if (!gone) {
        check.Left = "note " + answeredId + ", a second copy of note " + copies.front() + ", could not be deleted (" +
                     Describe(deleted) + ")";
        return check;
    }
    // Set only once the deletion is confirmed, so that Post never reports the kept note in place
    // of one that still stands.
    check.Kept = copies.front();
    check.Deleted = answeredId;
    return check;
}

// A picture that cannot be sent does not stop the post: the reason goes to PictureTrouble and the
// note is made without it.
std::optional<std::string> TMisskeyPoster::UploadPicture(const TMisskeyPost& post, const wrenpost::TRetryPolicy& policy,
                                                         TMisskeyOutcome& outcome)
{
    const std::string type = post.ImageType.empty() ? wrenpost::PictureTypeOf(post.ImageBytes) : post.ImageType;
    if (type.empty()) {
        // The server would keep it as a file, shown as no picture: the note is better without it.
        outcome.PictureTrouble = "the picture is of no type a note shows";
        return std::nullopt;
    }
    const std::string fileName = DriveFileName(type);
    const std::string comment = FitNoteText(post.AltText, MaxCommentLength);
    // Uploads are counted apart, so that outcome.Attempts tells only of the note.
    int uploads = 0;
    const TMisskeyExchange file = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), uploads, [&](long limitMs) {
        return FClient.CreateDriveFile(post.ImageBytes, type, fileName, comment, limitMs);
    });
    std::optional<std::string> fileId = file.Succeeded() ? ReadDriveFileId(file.Body) : std::nullopt;
    // The file's answer names its owner, which spares a later look the request for the account.
    if (fileId && !FAccountId)
        FAccountId = ReadOwnerId(file.Body);
    if (!fileId)
        outcome.PictureTrouble = file.Succeeded() ? "the server's answer named no file" : Describe(file);
    return fileId;
}

// Returns the server's limit once it has been read. After a failed try it returns the default
// without asking again until FNextMetaTry.
int TMisskeyPoster::TextLimit(const wrenpost::TRetryPolicy& policy)
{
    if (FTextLimit)
        return *FTextLimit;
    if (Clock::now() < FNextMetaTry)
        return DefaultTextLimit;
    // One short try: a server that does not answer it must not cost a warning its time.
    wrenpost::TRetryPolicy once = policy;
    // The copy keeps the caller's deadline; only the number and length of attempts are narrowed.
    once.MaxAttempts = 1;
    once.AttemptLimit = MetaAttemptLimit;
    int attempts = 0;
    const TMisskeyExchange meta = wrenpost::SendWithRetry(once, FClient.AbortFlag(), attempts,
                                                          [&](long limitMs) { return FClient.Meta(limitMs); });
    if (meta.Succeeded())
        FTextLimit = ReadMaxNoteTextLength(meta.Body);
    if (FTextLimit)
        return *FTextLimit;
    // Reached also when the server answered without a usable length, so such a server is not asked
    // at every post.
    FNextMetaTry = Clock::now() + MetaRetryAfter;
    return DefaultTextLimit;
}

TMisskeyOutcome TMisskeyPoster::Post(const TMisskeyPost& post, const wrenpost::TRetryPolicy& policy)
{
    TMisskeyOutcome outcome;
    TNoteRequest note;
    note.Text = FitNoteText(post.Text, TextLimit(policy));
    outcome.TextCut = note.Text != post.Text;
    note.ReplyId = post.ReplyId;
    note.Visibility = post.Visibility;

    if (!post.ImageBytes.empty() && !FClient.Aborted()) {
        if (std::optional<std::string> fileId = UploadPicture(post, policy, outcome))
            note.FileIds.push_back(std::move(*fileId));
    }

    // Lives outside the lambda so that one attempt tells the next. A post that may have gone out
    // in an earlier call is looked for even before the first attempt.
    bool mayHaveLanded = post.MaybePostedBefore;
    std::optional<std::string> foundId;
    TCopyCheck copy;
    const TMisskeyExchange created =
        wrenpost::SendWithRetry(policy, FClient.AbortFlag(), outcome.Attempts, [&](long limitMs) {
            // After a 502, for instance, the next attempt looks first. If the note is there, the
            // look's successful answer is returned, which ends the retry without a second note.
            if (mayHaveLanded) {
                TLook look = LookForNote(note, limitMs);
                if (look.NoteId) {
                    foundId = look.NoteId;
                    return look.Answer;
                }
                // A look that failed does not hold the note back: it is sent all the same, and the
                // outcome records that it may stand twice.
                outcome.MayBeTwice = outcome.MayBeTwice || !look.Looked;
                // The abort may have been raised during the look; a creation started now might be
                // taken without its answer being seen.
                if (FClient.Aborted()) {
                    TMisskeyExchange stopped;
                    stopped.Failure = "stopped before it was sent";
                    return stopped;
                }
            }
            const Clock::time_point tryStart = Clock::now();
            TMisskeyExchange sent = FClient.CreateNote(note, limitMs);
            if (sent.Succeeded() && !FAccountId)
                FAccountId = ReadOwnerId(sent.Body);
            // A plain refusal such as 429 or 503 leaves this false, so the next attempt sends
            // without looking.
            mayHaveLanded = wrenpost::MayHaveBeenTaken(sent.Status);
            if (!sent.Resent)
                return sent;
            if (sent.Succeeded()) {
                // The time is rounded up, and taken before the look starts, so that the span
                // covers the whole sending but not the check.
                if (const std::optional<std::string> id = ReadCreatedNoteId(sent.Body))
                    copy = DropSecondCopy(
                        note, *id, std::chrono::ceil<std::chrono::milliseconds>(Clock::now() - tryStart), limitMs);
                return sent;
            }
            // The first sending may have made it, its answer lost: looked for before it goes again.
            TLook look = LookForNote(note, limitMs);
            // The refusal is for the second sending only. A note found here was made by the first,
            // so the post counts as done.
            if (look.NoteId) {
                foundId = look.NoteId;
                return look.Answer;
            }
            // When the list could not be read, the doubt is carried over and the next attempt
            // looks again before sending.
            mayHaveLanded = mayHaveLanded || !look.Looked;
            return sent;
        });
    outcome.Status = created.Status;
    // Must come before the check for success: the exchange then holds a list of notes, from which
    // no created note can be read.
    if (foundId) {
        outcome.Posted = true;
        outcome.FoundPosted = true;
        outcome.NoteId = *foundId;
        return outcome;
    }
    if (created.Succeeded()) {
        if (const std::optional<std::string> id = ReadCreatedNoteId(created.Body)) {
            outcome.Posted = true;
            // After a deletion the answered id no longer exists, so the id of the surviving copy
            // is reported instead.
            outcome.NoteId = copy.Kept.value_or(*id);
            outcome.DuplicateDeleted = copy.Deleted;
            outcome.DuplicateLeft = copy.Left;
            return outcome;
        }
        outcome.Reason = "the server's answer named no note";
        return outcome;
    }
    outcome.Reason = Describe(created);
    // Retry-After may be a calendar date, so the wait is reckoned from the system clock, not the
    // steady one used for deadlines.
    if (created.Status == 429)
        outcome.LimitedFor = wrenpost::RetryAfterWait(created.Headers, std::chrono::system_clock::now());
    return outcome;
}

} // namespace misskey

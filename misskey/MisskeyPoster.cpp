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

} // namespace

TMisskeyPoster::TLook TMisskeyPoster::LookForNote(const TNoteRequest& note, long timeLimitMs)
{
    const long limit = timeLimitMs > 0 ? std::min<long>(timeLimitMs, LookAttemptLimit.count())
                                       : static_cast<long>(LookAttemptLimit.count());
    TLook look;
    if (!FAccountId) {
        look.Answer = FClient.Account(limit);
        if (look.Answer.Succeeded())
            FAccountId = ReadAccountId(look.Answer.Body);
        if (!FAccountId)
            return look;
    }
    look.Answer = FClient.LatestNotes(*FAccountId, NotesLookedAt, limit);
    if (look.Answer.Succeeded()) {
        look.Looked = true;
        look.NoteId = FindNote(look.Answer.Body, note.Text, note.ReplyId);
    }
    return look;
}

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
    int uploads = 0;
    const TMisskeyExchange file = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), uploads, [&](long limitMs) {
        return FClient.CreateDriveFile(post.ImageBytes, type, fileName, comment, limitMs);
    });
    std::optional<std::string> fileId = file.Succeeded() ? ReadDriveFileId(file.Body) : std::nullopt;
    if (fileId && !FAccountId)
        FAccountId = ReadOwnerId(file.Body);
    if (!fileId)
        outcome.PictureTrouble = file.Succeeded() ? "the server's answer named no file" : Describe(file);
    return fileId;
}

int TMisskeyPoster::TextLimit(const wrenpost::TRetryPolicy& policy)
{
    if (FTextLimit)
        return *FTextLimit;
    if (Clock::now() < FNextMetaTry)
        return DefaultTextLimit;
    // One short try: a server that does not answer it must not cost a warning its time.
    wrenpost::TRetryPolicy once = policy;
    once.MaxAttempts = 1;
    once.AttemptLimit = MetaAttemptLimit;
    int attempts = 0;
    const TMisskeyExchange meta = wrenpost::SendWithRetry(once, FClient.AbortFlag(), attempts,
                                                          [&](long limitMs) { return FClient.Meta(limitMs); });
    if (meta.Succeeded())
        FTextLimit = ReadMaxNoteTextLength(meta.Body);
    if (FTextLimit)
        return *FTextLimit;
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

    bool mayHaveLanded = post.MaybePostedBefore;
    std::optional<std::string> foundId;
    const TMisskeyExchange created =
        wrenpost::SendWithRetry(policy, FClient.AbortFlag(), outcome.Attempts, [&](long limitMs) {
            if (mayHaveLanded) {
                TLook look = LookForNote(note, limitMs);
                if (look.NoteId) {
                    foundId = look.NoteId;
                    return look.Answer;
                }
                outcome.MayBeTwice = outcome.MayBeTwice || !look.Looked;
                if (FClient.Aborted()) {
                    TMisskeyExchange stopped;
                    stopped.Failure = "stopped before it was sent";
                    return stopped;
                }
            }
            TMisskeyExchange sent = FClient.CreateNote(note, limitMs);
            mayHaveLanded = wrenpost::MayHaveBeenTaken(sent.Status);
            if (sent.Succeeded() && !FAccountId)
                FAccountId = ReadOwnerId(sent.Body);
            return sent;
        });
    outcome.Status = created.Status;
    if (foundId) {
        outcome.Posted = true;
        outcome.FoundPosted = true;
        outcome.NoteId = *foundId;
        return outcome;
    }
    if (created.Succeeded()) {
        if (const std::optional<std::string> id = ReadCreatedNoteId(created.Body)) {
            outcome.Posted = true;
            outcome.NoteId = *id;
            return outcome;
        }
        outcome.Reason = "the server's answer named no note";
        return outcome;
    }
    outcome.Reason = Describe(created);
    if (created.Status == 429)
        outcome.LimitedFor = wrenpost::RetryAfterWait(created.Headers, std::chrono::system_clock::now());
    return outcome;
}

} // namespace misskey

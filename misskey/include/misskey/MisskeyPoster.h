#pragma once

#include "misskey/MisskeyClient.h"
#include "wrenhttp/RetryDecision.h"

#include <chrono>
#include <optional>
#include <string>

namespace misskey {

// One note as the poster hands it over.
struct TMisskeyPost
{
    std::string Text;
    std::string ImageBytes; // the picture itself; empty: no picture
    std::string ImageType;  // "image/png", ...; empty: told by the picture's first bytes
    std::string AltText;    // the picture's description
    std::string ReplyId;    // empty: a note of its own
    std::string Visibility = "public";
    bool MaybePostedBefore = false; // an earlier try whose end was not seen may have posted it
};

struct TMisskeyOutcome
{
    bool Posted = false;
    std::string NoteId;
    long Status = 0;  // of the last note request; 0: no answer
    int Attempts = 0; // note requests sent
    bool TextCut = false;
    // Why the picture did not go, or why the note was not posted: for the information log.
    std::string PictureTrouble;
    std::string Reason;
    // A 429's Retry-After on the last note request: how long the server wants no notes.
    std::optional<std::chrono::milliseconds> LimitedFor;
    // Found among the account's notes: an earlier try had posted it and its answer was lost.
    bool FoundPosted = false;
    // Sent again after a try that may have posted it, without a look at the account's notes.
    bool MayBeTwice = false;
    // A try's request went twice (libcurl sent it again when the connection it reused dropped
    // before the answer) and the server made the note of each: the later copy, deleted. NoteId
    // is the one kept.
    std::string DuplicateDeleted;
    // Why a note that may be a second copy of this one was left on the server; empty: none.
    std::string DuplicateLeft;
};

// Posts notes: the picture first (with its description), then the note, each sent again by the
// retry policy while the server is busy or away. A picture that does not go up leaves the note
// without it, since the warning matters more than its map. A note whose answer was lost may have
// been posted, and the server knows no duplicates: before it goes again, the account's latest
// notes are looked through for it. When they cannot be read it goes anyway, since a warning
// posted twice does less harm than one lost. A request sent twice within one try (see
// wrenhttp's THttpResponse::Resent) is one whose first answer was lost: when both sendings made a
// note, the later copy is deleted, and left only when the two cannot be told for certain.
class TMisskeyPoster
{
public:
    explicit TMisskeyPoster(const TMisskeyClient& client) : FClient(client) {}

    // The server's text limit, asked once and kept; the server's default while it has not said.
    // A server that did not say is asked again after MetaRetryAfter, with one short attempt.
    int TextLimit(const wrenpost::TRetryPolicy& policy);
    static constexpr int DefaultTextLimit = 3000;
    static constexpr std::chrono::milliseconds MetaAttemptLimit{3000};
    static constexpr std::chrono::minutes MetaRetryAfter{10};
    // The longest description a drive file takes.
    static constexpr int MaxCommentLength = 512;
    // The look for a note an earlier try may have posted: its notes and its time.
    static constexpr int NotesLookedAt = 20;
    static constexpr std::chrono::milliseconds LookAttemptLimit{3000};

    TMisskeyOutcome Post(const TMisskeyPost& post, const wrenpost::TRetryPolicy& policy);

private:
    struct TLook
    {
        TMisskeyExchange Answer; // of the last request made
        bool Looked = false;     // the notes were read
        std::optional<std::string> NoteId;
    };
    TLook LookForNote(const TNoteRequest& note, long timeLimitMs);
    // The account's latest notes; an answer without status when the account is not known.
    TMisskeyExchange LatestNotes(long timeLimitMs);
    struct TCopyCheck
    {
        std::optional<std::string> Kept; // the earlier copy, when the later one was deleted
        std::string Deleted;             // the later copy's id
        std::string Left;                // why a possible copy was left
    };
    // After a try whose request went twice and was answered with answeredId: a copy the first
    // sending made is looked for, and the later of the two deleted.
    TCopyCheck DropSecondCopy(const TNoteRequest& note, const std::string& answeredId,
                              std::chrono::milliseconds tryTime, long timeLimitMs);
    // The drive file's id; nothing, with the outcome's PictureTrouble saying why, when it did not go up.
    std::optional<std::string> UploadPicture(const TMisskeyPost& post, const wrenpost::TRetryPolicy& policy,
                                             TMisskeyOutcome& outcome);

    const TMisskeyClient& FClient;
    // Read off the answers to uploads and notes; asked of /api/i, which needs the token's
    // read:account, only when none came yet.
    std::optional<std::string> FAccountId;
    std::optional<int> FTextLimit;
    std::chrono::steady_clock::time_point FNextMetaTry{};
};

} // namespace misskey

#pragma once

// What a Misskey server's answers mean to a poster. Every reader takes any bytes: an answer that
// is not the document it should be gives nothing (or an error with an empty code), never a throw.

#include <optional>
#include <string>
#include <vector>

namespace misskey {

// {"error":{"message","code","id","kind"}}, the shape of every refusal.
struct TMisskeyError
{
    std::string Code;    // "RATE_LIMIT_EXCEEDED", "AUTHENTICATION_FAILED", ...; empty: not that shape
    std::string Message; // the server's words, for the log
    std::string Id;      // the error's fixed identifier
};
TMisskeyError ReadError(const std::string& body);

// "maxNoteTextLength" of /api/meta, when it is a positive integer.
std::optional<int> ReadMaxNoteTextLength(const std::string& body);

// "id" of the DriveFile that /api/drive/files/create answers.
std::optional<std::string> ReadDriveFileId(const std::string& body);

// "createdNote.id" of the answer of /api/notes/create.
std::optional<std::string> ReadCreatedNoteId(const std::string& body);

// The account that made it: "userId" of a DriveFile, or of the note in a notes/create answer.
std::optional<std::string> ReadOwnerId(const std::string& body);

// "id" of the account /api/i answers.
std::optional<std::string> ReadAccountId(const std::string& body);

// The id of a note in the list /api/users/notes answers that has this text and answers replyId
// (empty: answers nothing).
std::optional<std::string> FindNote(const std::string& body, const std::string& text, const std::string& replyId);

// A note of the list /api/users/notes answers, as far as telling two copies apart needs.
struct TListedNote
{
    std::string Id;
    std::optional<long long> CreatedMs; // "createdAt", in milliseconds since the Unix epoch
    std::vector<std::string> FileIds;
};

// The notes of that list that have this text and answer replyId, in the list's order.
std::vector<TListedNote> FindNotes(const std::string& body, const std::string& text, const std::string& replyId);

// "2024-05-01T12:34:56.789Z" (the fraction may be missing or of any length) in milliseconds
// since the Unix epoch; nothing when the text is not that.
std::optional<long long> ReadIsoTime(const std::string& text);

// An error answer that no wait or second try can mend: the credentials are refused, or the
// request itself is wrong. Such a post is given up at once.
bool IsPermanentRefusal(long status, const TMisskeyError& error);

} // namespace misskey

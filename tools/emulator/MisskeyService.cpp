/*
 * Plays the Misskey endpoints for one configured account: it stores files and notes, lists and
 * deletes notes, and describes the server and the user. The endpoints that take a POST first read
 * the request, then check the token, and then look at the parameters, each stage ending the call
 * with its own refusal. Notes live in two lists kept in step, the record and the JSON document for
 * listings, both under FMutex, while the drive has its own lock. FSettings is read without a lock,
 * so it must not change once requests are served.
 */
#include "MisskeyService.h"

#include "MisskeyAnswers.h"
#include "MisskeyNoteRequest.h"
#include "MisskeyRequest.h"
#include "ServiceAnswers.h"

#include <algorithm>

namespace emulator {
namespace {

constexpr const char* ServerName = "wrenpost emulator";
constexpr const char* ServerVersion = "2024.11.0";
// Ids count milliseconds from here, as the server's do.
constexpr std::chrono::sys_days IdEpoch = std::chrono::year(2000) / 1 / 1;

// Fills the text from the right, so short values keep leading zeros: 37 at width 4 gives "0011".
// Digits that do not fit the width are dropped.
std::string Base36(unsigned long long value, std::size_t width)
{
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string text(width, '0');
    for (std::size_t i = width; i-- > 0 && value > 0; value /= 36)
        text[i] = Digits[value % 36];
    return text;
}

} // namespace

TMisskeyService::TMisskeyService(TMisskeySettings settings) : FSettings(std::move(settings))
{}

TCannedResponse TMisskeyService::Meta(const TRecordedRequest& request) const
{
    const TMisskeyRequest read = ReadJsonRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    // The token is optional here, yet a wrong one is still refused.
    if (auto refused = RefusedToken(read, FSettings.Token, false))
        return *refused;
    nlohmann::ordered_json meta;
    meta["name"] = ServerName;
    meta["version"] = ServerVersion;
    meta["description"] = nullptr;
    // The same setting limits the text in CreateNote, so a client that obeys this number is not
    // refused for length.
    meta["maxNoteTextLength"] = FSettings.MaxNoteTextLength;
    meta["disableRegistration"] = true;
    meta["features"] = {{"registration", false}, {"localTimeline", true}, {"globalTimeline", true}};
    return MisskeyJson(200, meta.dump());
}

TCannedResponse TMisskeyService::Manifest(const TRecordedRequest& request) const
{
    if (request.Method != "GET" && request.Method != "HEAD")
        return PageNotFound();
    nlohmann::ordered_json manifest;
    manifest["short_name"] = ServerName;
    manifest["name"] = ServerName;
    manifest["start_url"] = "/";
    manifest["display"] = "standalone";
    TCannedResponse answer{
        200, {{"Content-Type", "application/manifest+json"}, {"Cache-Control", "max-age=300"}}, manifest.dump()};
    return answer;
}

TCannedResponse TMisskeyService::CreateFile(const TRecordedRequest& request)
{
    const TMisskeyRequest read = ReadMultipartRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    if (auto refused = RefusedToken(read, FSettings.Token, true))
        return *refused;
    // One reading of the clock serves both the id and createdAt, so the two agree.
    const auto now = Now();
    return FDrive.Create(read, NewId(now), now, FSettings.UserId);
}

TCannedResponse TMisskeyService::CreateNote(const TRecordedRequest& request)
{
    const TMisskeyRequest read = ReadJsonRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    if (auto refused = RefusedToken(read, FSettings.Token, true))
        return *refused;
    // Read once, so that the rate window, the id and createdAt all rest on the same moment.
    const auto now = Now();
    // The limit is counted before the parameters are looked at, as on the server.
    if (const long long wait = SpendNoteCall(now); wait > 0) {
        // Only calls with a readable body and a valid token get this far, so other refusals do not
        // use up the limit. One refused below for its parameters has already been counted.
        TCannedResponse answer = MisskeyRefusal(TMisskeyError::RateLimitExceeded);
        answer.Headers.emplace_back("Retry-After", std::to_string(wait));
        return answer;
    }
    const TNoteDraft draft = ReadNoteParams(read.Params, static_cast<std::size_t>(FSettings.MaxNoteTextLength));
    if (!draft.Fault.empty())
        return MisskeyRefusal(TMisskeyError::InvalidParam, draft.Fault);
    // Done before FMutex is taken, since the drive locks for itself. A draft without files gives
    // an empty array here, not a missing result.
    const auto files = FDrive.Describe(draft.FileIds);
    if (!files)
        return MisskeyRefusal(TMisskeyError::NoSuchFile);

    // Held to the end, so the reply target cannot be deleted between the check and the storing,
    // and both lists grow together.
    std::lock_guard lock(FMutex);
    const auto& others = FSettings.OthersNoteIds;
    // A reply may point to a note stored here or to one of the configured ids of other users.
    const bool replyKnown =
        draft.ReplyId.empty() ||
        std::any_of(FNotes.begin(), FNotes.end(), [&](const TMisskeyNote& note) { return note.Id == draft.ReplyId; }) ||
        std::find(others.begin(), others.end(), draft.ReplyId) != others.end();
    if (!replyKnown)
        return MisskeyRefusal(TMisskeyError::NoSuchReplyTarget);
    // The id is drawn only after the last check, so a refused note uses up no number.
    TMisskeyNote note{NewId(now),    draft.Text,   draft.FileIds,     draft.Visibility,
                      draft.ReplyId, request.Body, request.ReceivedMs};
    // Both arguments are evaluated before the call, which is why the optional texts are passed
    // with value_or(""); given then decides between the value and null. An empty cw therefore
    // stays "" while an absent one becomes null.
    auto nullable = [](const auto& value, bool given) {
        return given ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json created;
    created["id"] = note.Id;
    created["createdAt"] = IsoTime(now);
    created["userId"] = FSettings.UserId;
    created["user"] = {
        {"id", FSettings.UserId}, {"name", nullptr}, {"username", FSettings.UserName}, {"host", nullptr}};
    created["text"] = nullable(note.Text.value_or(""), note.Text.has_value());
    created["cw"] = nullable(draft.Cw.value_or(""), draft.Cw.has_value());
    created["visibility"] = note.Visibility;
    created["localOnly"] = draft.LocalOnly;
    created["renoteCount"] = 0;
    created["repliesCount"] = 0;
    created["reactions"] = nlohmann::ordered_json::object();
    created["fileIds"] = note.FileIds;
    created["files"] = *files;
    created["replyId"] = nullable(note.ReplyId, !note.ReplyId.empty());
    created["renoteId"] = nullptr;
    // The note is moved away only now, because the document above is built from it. The two pushes
    // belong together: UserNotes and DeleteNote rely on equal indexes in both lists.
    FNotes.push_back(std::move(note));
    FNoteDocuments.push_back(created);
    nlohmann::ordered_json body;
    body["createdNote"] = std::move(created);
    // Replaces invalid UTF-8 rather than throwing, which at this point would leave a stored note
    // without an answer.
    return MisskeyJson(200, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

TCannedResponse TMisskeyService::DeleteNote(const TRecordedRequest& request)
{
    const TMisskeyRequest read = ReadJsonRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    if (auto refused = RefusedToken(read, FSettings.Token, true))
        return *refused;
    const auto noteId = read.Params.find("noteId");
    if (noteId == read.Params.end() || !noteId->is_string())
        return MisskeyRefusal(TMisskeyError::InvalidParam, "noteId is required");
    const auto& others = FSettings.OthersNoteIds;
    // Checked before the stored notes, so an id of another user gives ACCESS_DENIED and not
    // NO_SUCH_NOTE.
    if (std::find(others.begin(), others.end(), *noteId) != others.end())
        return MisskeyRefusal(TMisskeyError::AccessDenied);
    std::lock_guard lock(FMutex);
    const auto found =
        std::find_if(FNotes.begin(), FNotes.end(), [&](const TMisskeyNote& note) { return note.Id == *noteId; });
    if (found == FNotes.end())
        return MisskeyRefusal(TMisskeyError::NoSuchNote);
    // The document goes first because its index is computed from found, which the erase on FNotes
    // invalidates.
    FNoteDocuments.erase(FNoteDocuments.begin() + (found - FNotes.begin()));
    FNotes.erase(found);
    TCannedResponse deleted;
    deleted.Status = 204;
    return deleted;
}

TCannedResponse TMisskeyService::Me(const TRecordedRequest& request) const
{
    const TMisskeyRequest read = ReadJsonRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    if (auto refused = RefusedToken(read, FSettings.Token, true))
        return *refused;
    nlohmann::ordered_json me;
    me["id"] = FSettings.UserId;
    me["name"] = nullptr;
    me["username"] = FSettings.UserName;
    me["host"] = nullptr;
    return MisskeyJson(200, me.dump());
}

TCannedResponse TMisskeyService::UserNotes(const TRecordedRequest& request) const
{
    const TMisskeyRequest read = ReadJsonRequest(request);
    if (read.Refusal)
        return *read.Refusal;
    if (auto refused = RefusedToken(read, FSettings.Token, false))
        return *refused;
    const nlohmann::json& params = read.Params;
    const auto userId = params.find("userId");
    if (userId == params.end() || !userId->is_string())
        return MisskeyRefusal(TMisskeyError::InvalidParam, "userId is required");
    long long limit = 10;
    if (const auto given = params.find("limit"); given != params.end()) {
        // A limit that is present must be a whole number: null, "10" and 10.5 are all refused.
        if (!given->is_number_integer() || given->get<long long>() < 1 || given->get<long long>() > 100)
            return MisskeyRefusal(TMisskeyError::InvalidParam, "limit must be 1 to 100");
        limit = given->get<long long>();
    }
    const auto replies = params.find("withReplies");
    // Anything but a JSON true counts as false, with no refusal.
    const bool withReplies = replies != params.end() && replies->is_boolean() && replies->get<bool>();
    // The owner sees every note of theirs; others only what is public or on the home timeline.
    const bool owner = read.Token.has_value();
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    std::lock_guard lock(FMutex);
    // Another user's id is not an error; it gets an empty list.
    if (*userId != FSettings.UserId)
        return MisskeyJson(200, notes.dump());
    // Walks from the newest note back. The limit counts the notes kept, not those looked at, so
    // skipped replies and hidden notes do not shorten the list while older ones remain.
    for (std::size_t i = FNotes.size(); i-- > 0 && static_cast<long long>(notes.size()) < limit;) {
        const TMisskeyNote& note = FNotes[i];
        if (!note.ReplyId.empty() && !withReplies)
            continue;
        if (!owner && note.Visibility != "public" && note.Visibility != "home")
            continue;
        notes.push_back(FNoteDocuments[i]);
    }
    return MisskeyJson(200, notes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::vector<TMisskeyFile> TMisskeyService::Files() const
{
    return FDrive.Records();
}

// Returns a copy made under the lock, so the caller can read it while requests go on.
std::vector<TMisskeyNote> TMisskeyService::Notes() const
{
    std::lock_guard lock(FMutex);
    return FNotes;
}

// A clock in the settings replaces the system's, which lets ids, timestamps and the rate window
// follow a controlled time.
std::chrono::system_clock::time_point TMisskeyService::Now() const
{
    return FSettings.Clock ? FSettings.Clock() : std::chrono::system_clock::now();
}

// Eight digits of time and four of a counter: 1000 ms after the epoch with the counter at 1 gives
// "000000rs0001". The fixed width makes ids sort as text by time, and the counter separates ids of
// the same millisecond. A clock before the epoch counts as 0. No lock is taken here, so CreateNote
// can call it while holding FMutex.
std::string TMisskeyService::NewId(std::chrono::system_clock::time_point now)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(now - IdEpoch).count();
    return Base36(static_cast<unsigned long long>(std::max<long long>(sinceEpoch, 0)), 8) + Base36(++FIssued, 4);
}

// Counts a note call against a fixed window; gives 0 when it may go on, else the seconds to wait.
// It locks FMutex itself, so it must be called before the caller does.
long long TMisskeyService::SpendNoteCall(std::chrono::system_clock::time_point now)
{
    // A limit of 0 or less turns the counting off.
    if (FSettings.NoteLimit <= 0)
        return 0;
    std::lock_guard lock(FMutex);
    // A new window starts with the first call at or after the old end, not on a regular beat.
    if (now >= FWindowEnd) {
        FWindowCalls = 0;
        FWindowEnd = now + FSettings.NoteLimitWindow;
    }
    if (FWindowCalls < FSettings.NoteLimit) {
        ++FWindowCalls;
        return 0;
    }
    // Rounded up so that a client waiting that long finds the window over: 1500 ms gives 2
    // seconds, 1000 ms gives 1. The minimum of 1 covers a rest under a millisecond, which is cut
    // to 0 and would otherwise read as permission.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(FWindowEnd - now).count();
    return std::max<long long>(1, (left + 999) / 1000);
}

} // namespace emulator

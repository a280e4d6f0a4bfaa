#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emulator {

// One answer of the media processing that follows FINALIZE: "pending", "in_progress", "succeeded"
// or "failed", with the wait the client is told to keep before asking again.
struct TProcessingStep
{
    std::string State;
    std::optional<int> CheckAfterSecs;
};

// "pending:1,in_progress:1,succeeded" (a state, optionally ":" and whole seconds); empty text: no
// processing. Nothing when a state is unknown or a number is malformed.
std::optional<std::vector<TProcessingStep>> ParseProcessingSteps(std::string_view text);

// How the media, tweet and account endpoints behave.
struct TApiSettings
{
    // FINALIZE answers with the first step, each STATUS request moves one step on and the last
    // one stays. Empty: FINALIZE answers without processing_info.
    std::vector<TProcessingStep> Processing;
    // Posts allowed in each window; the day limits are the service's free tier.
    int PostLimit = 200;         // "x-rate-limit-limit": each user's 15 minutes
    int DailyPostLimit = 17;     // "x-app-limit-24hour-limit": the application's day, all users together
    int UserDailyPostLimit = 17; // "x-user-limit-24hour-limit": each user's day
    std::function<std::chrono::system_clock::time_point()> Clock{}; // empty: the system clock
};

struct TMediaSegment
{
    int Index = 0;
    std::size_t Size = 0;
};

// One upload as the server saw it.
struct TMediaRecord
{
    std::string Id;
    bool Chunked = false; // INIT/APPEND/FINALIZE rather than one simple request
    std::uint64_t TotalBytes = 0;
    std::string MediaType;               // INIT's media_type; for a simple upload, the type found in the bytes
    std::string Category;                // INIT's media_category, empty when none came
    std::vector<TMediaSegment> Segments; // in arrival order
    std::string Sha256;                  // lower-case hex of the whole file, once it is complete
    bool Finalized = false;              // a simple upload is complete at once
    std::string State;                   // current processing state; empty when none was configured
    std::string AltText;                 // set through /2/media/metadata; empty when none was
};

// A tweet the server created.
struct TPostedTweet
{
    std::string Id;
    std::string Text;
    std::vector<std::string> MediaIds;
    std::string Body;      // the request body as received
    std::string InReplyTo; // the tweet it answers; empty when none
    std::string UserId;    // whose bearer token posted it
};

// A refusal the tweet endpoint can be told to give, with the service's own error JSON.
enum class TPostRefusal
{
    None,
    Duplicate,      // 403: duplicate content
    TooManyRequests // 429
};

// How the Misskey endpoints (/api/meta, /api/drive/files/create, /api/notes/create, ...) behave.
struct TMisskeySettings
{
    std::string Token = "misskey-emulator-token"; // the one access token the server knows
    std::string UserId = "9qz0000000";            // the account the token belongs to
    std::string UserName = "tester";
    int MaxNoteTextLength = 3000; // code points, as the server's meta reports it
    // notes/create calls allowed in each window (the server counts every authenticated call,
    // refused ones too); 0: no limit.
    int NoteLimit = 0;
    std::chrono::seconds NoteLimitWindow{3600};
    // Notes of other accounts the server holds, by id: they may be replied to, not deleted.
    std::vector<std::string> OthersNoteIds{};
    std::function<std::chrono::system_clock::time_point()> Clock{}; // empty: the system clock
};

// A file /api/drive/files/create stored.
struct TMisskeyFile
{
    std::string Id;
    std::string Name;
    std::string Type; // found in the bytes, else the part's content type
    std::size_t Size = 0;
    std::string Md5;                    // lower-case hex of the bytes
    std::optional<std::string> Comment; // the alt text; nothing when none came
    bool IsSensitive = false;
};

// A note /api/notes/create made.
struct TMisskeyNote
{
    std::string Id;
    std::optional<std::string> Text; // nothing for a note of files only
    std::vector<std::string> FileIds;
    std::string Visibility;
    std::string ReplyId;      // empty when not a reply
    std::string Body;         // the request body as received
    long long ReceivedMs = 0; // milliseconds since the Unix epoch
};

} // namespace emulator

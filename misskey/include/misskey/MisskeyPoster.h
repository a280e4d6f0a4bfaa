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
    std::string ImagePath; // empty: no picture
    std::string AltText;   // the picture's description
    std::string ReplyId;   // empty: a note of its own
    std::string Visibility = "public";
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
};

// Posts notes: the picture first (with its description), then the note, each sent again by the
// retry policy while the server is busy or away. A picture that does not go up leaves the note
// without it, since the warning matters more than its map.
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

    TMisskeyOutcome Post(const TMisskeyPost& post, const wrenpost::TRetryPolicy& policy);

private:
    const TMisskeyClient& FClient;
    std::optional<int> FTextLimit;
    std::chrono::steady_clock::time_point FNextMetaTry{};
};

} // namespace misskey

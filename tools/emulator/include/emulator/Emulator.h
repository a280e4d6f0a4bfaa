#pragma once

#include "emulator/ApiTypes.h"
#include "emulator/BlueskyTypes.h"
#include "emulator/OAuthSettings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace emulator {

// One request as it arrived. Path and Query are the request target as sent (no percent-decoding).
struct TRecordedRequest
{
    std::string Method, Path, Query; // Query: raw text after '?', no '?'
    long long ReceivedMs = 0;        // when it arrived, in milliseconds since the Unix epoch
    int Connection = 0;              // 1-based serial, since Start, of the connection it came on
    int ConnectionsAccepted = 0;     // connections accepted since Start when it arrived
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
};

enum class TBodyEncoding
{
    Identity,
    Gzip,
    Deflate // zlib stream (RFC 1950)
};

// Headers go out as given, grouped by name in case-insensitive name order (the server library keeps
// them in a sorted multimap); repeats of one name keep their order. The server adds Content-Length
// and Keep-Alive, and "Content-Type: text/plain" when a body comes without a Content-Type.
struct TCannedResponse
{
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Headers;
    std::string Body;
    TBodyEncoding Encoding = TBodyEncoding::Identity;
    int DelayMs = 0;      // wait before answering
    bool Stall = false;   // never answer (until Stop)
    bool Drop = false;    // close the connection without any answer
    bool CutBody = false; // send the headers and half the body, then close the connection
};

// A failure to play instead of the real answer, for the requests of one path.
struct TFault
{
    enum class Kind
    {
        Status, // an error answer with this status and the service's problem document (Misskey's
                // error document on an /api/ path, the XRPC error document on an /xrpc/ path)
        Stall,  // no answer at all (until Stop)
        Reset,  // the connection closed before any answer; the request is not handled. A client
                // that reused a pooled connection takes this for an idle close and silently sends
                // the request again on a new one, so the retry consumes the fault
        Cut,    // the request is handled and its answer cut off halfway, then the connection closed
        Slow,   // the request is handled and answered after SlowAnswerMs
        // The request is handled (its note, tweet or record made), then the connection closed
        // before any answer: on a reused connection the client sends it again, made twice.
        MadeThenReset
    } Type = Kind::Status;
    static constexpr int SlowAnswerMs = 500;
    int Status = 503;
    int Skip = 0;                                             // requests of the path answered normally first
    int Count = 1;                                            // requests that then get the fault
    std::vector<std::pair<std::string, std::string>> Headers; // sent with a Status fault
};

// A local HTTPS stand-in for the service: answers per path with canned responses or handlers,
// and records every request it receives.
class TEmulator
{
public:
    // Computes the answer for one path; built-in endpoints register through SetHandler.
    using Handler = std::function<TCannedResponse(const TRecordedRequest&)>;

    TEmulator();
    ~TEmulator(); // stops and removes its temporary folder
    TEmulator(const TEmulator&) = delete;
    TEmulator& operator=(const TEmulator&) = delete;

    // Returns the bound port once it accepts connections; throws std::runtime_error on failure.
    int Start(int port = 0);
    // Closes every connection at once, kept-alive ones too, and ends what waits on a stall or delay.
    void Stop();

    // Connections are kept alive for any number of requests and closed after being idle this
    // long (default 60 s); 0 closes each one after its first answer ("Connection: close").
    // Takes effect at the next Start. Throws std::invalid_argument below 0 or above MaxIdleClose.
    void SetIdleClose(std::chrono::seconds idle);
    static constexpr std::chrono::seconds MaxIdleClose{86400};

    int ConnectionsAccepted() const; // since the last Start, each TCP connection once
    int OpenConnections() const;     // accepted and not yet closed by either side

    std::string BaseUrl() const; // "https://127.0.0.1:PORT"
    std::string CaFile() const;  // PEM of the emulator's own certificate authority

    // Per path, any method; a path may hold "*" segments, each matching any one segment. A canned
    // response wins over a handler for the same path.
    void SetResponse(const std::string& path, TCannedResponse r);
    void ClearResponses();
    void SetHandler(const std::string& path, Handler handler);

    // The next requests of a path (which may hold "*" segments) fail as the fault says; they are
    // still recorded. Faults win over canned responses and handlers.
    void InjectFault(const std::string& path, TFault fault);
    void ClearFaults();

    std::vector<TRecordedRequest> Requests() const; // in arrival order, thread-safe copy
    void ClearRequests();
    void SetRecordFile(const std::string& path); // append every request as one JSON line

    // Serves the authorisation endpoints (/oauth/request_token, /oauth/authorize,
    // /oauth/access_token, /i/oauth2/authorize, /2/oauth2/token) for one registered application.
    // A later call starts afresh: tokens issued before are forgotten.
    void EnableOAuth(TOAuthSettings settings);
    // Another account signs in at the authorise pages: the authorisations granted from now on are
    // its own, while tokens granted before stay with their account. Nothing before EnableOAuth.
    void SignInAs(TOAuthUser user);

    // For other endpoints' handlers: checks an OAuth 1.0a signed request against the consumer and
    // the tokens issued so far. Refused when OAuth is not enabled.
    TOAuth1Check VerifyOAuth1(const TRecordedRequest& request, TNonceRule rule = TNonceRule::RefuseRepeated) const;
    // Checks the request's "Authorization: Bearer" token against those issued and their expiry.
    TBearerCheck CheckBearer(const TRecordedRequest& request) const;

    // Serves the media upload endpoints, /1.1/media/upload.json and the v2 ones under
    // /2/media/upload (OAuth 1.0a signed with an access token EnableOAuth issued), /2/tweets and
    // /2/users/me (a bearer token it issued). Posts count down the service's limits, and a post
    // while any of them is spent is refused with 429. A later call starts afresh: uploads,
    // tweets, rate-limit counts and refusals before it are forgotten.
    void EnableApi(TApiSettings settings = {});
    // The next post, or every post until told otherwise (TPostRefusal::None), gets the refusal.
    void RefuseNextPost(TPostRefusal refusal);
    void RefuseEveryPost(TPostRefusal refusal);
    std::vector<TMediaRecord> Media() const;  // in the order the uploads began
    std::vector<TPostedTweet> Tweets() const; // tweets created, oldest first

    // Serves Misskey's /api/meta, /api/i, /api/drive/files/create, /api/notes/create,
    // /api/notes/delete and /api/users/notes for one account and its token, and the web client's
    // /manifest.json. A later call starts afresh: files, notes and the limit's count are forgotten.
    // A fault on an /api/ path answers with the Misskey error document.
    void EnableMisskey(TMisskeySettings settings = {});
    std::vector<TMisskeyFile> MisskeyFiles() const; // oldest first
    std::vector<TMisskeyNote> MisskeyNotes() const; // oldest first, deleted ones left out

    // Serves Bluesky's XRPC procedures com.atproto.server.createSession and refreshSession and
    // com.atproto.repo.uploadBlob and createRecord, the queries getSession and getRecord, and
    // /xrpc/_health, for one account and its app password. Its tokens are shaped as JSON web
    // tokens whose "exp" says when they expire. A later
    // call starts afresh: sessions, blobs and posts are forgotten. A fault on an /xrpc/ path
    // answers with the XRPC error document, a 429 with the rate-limit headers.
    void EnableBluesky(TBlueskySettings settings = {});
    int BlueskySessions() const;                          // createSession calls that succeeded
    std::vector<TBlueskyBlob> BlueskyBlobs() const;       // oldest first
    std::vector<TBlueskyPostRecord> BlueskyPosts() const; // oldest first
    // Every access token issued so far is expired from now on.
    void ExpireBlueskyAccess();
    // The next refreshSession is refused as expired, and its refresh token spent.
    void RefuseBlueskyRefresh();

    // Request bodies are read no faster than this, each request on its own, as over a slow
    // uplink. 0: unlimited (the default).
    void SetBodyBandwidth(std::size_t bytesPerSecond);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace emulator

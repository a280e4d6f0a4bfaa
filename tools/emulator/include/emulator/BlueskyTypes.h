#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// How the Bluesky endpoints (/xrpc/com.atproto.server.createSession, refreshSession,
// com.atproto.repo.uploadBlob, createRecord) behave: one account with one app password.
struct TBlueskySettings
{
    std::string Handle = "tester.bsky.social";
    std::string AppPassword = "abcd-efgh-ijkl-mnop";
    std::string Did = "did:plc:emulatortester7x2k4q9m";
    std::chrono::seconds AccessLifetime{7200}; // how long an access token lives
    std::size_t MaxBlobBytes = 1000000;
    std::function<std::chrono::system_clock::time_point()> Clock{}; // empty: the system clock
};

// A blob uploadBlob stored.
struct TBlueskyBlob
{
    std::string Cid;
    std::string MimeType;
    std::size_t Size = 0;
};

// A strong reference: the post's at:// address and its content id.
struct TBlueskyRef
{
    std::string Uri;
    std::string Cid;

    bool operator==(const TBlueskyRef&) const = default;
};

// A facet of the text: its UTF-8 byte range and, for a link, where it points.
struct TBlueskyFacet
{
    std::size_t ByteStart = 0;
    std::size_t ByteEnd = 0;
    std::string Uri; // empty for a feature other than a link

    bool operator==(const TBlueskyFacet&) const = default;
};

// A post createRecord made.
struct TBlueskyPostRecord
{
    TBlueskyRef Ref;
    std::string Text;
    std::string CreatedAt;
    std::vector<std::string> Langs;
    std::vector<TBlueskyFacet> Facets;
    std::vector<std::string> AltTexts; // one per picture, in order
    std::vector<std::string> BlobCids; // the pictures' blobs, in order
    std::optional<TBlueskyRef> ReplyRoot;
    std::optional<TBlueskyRef> ReplyParent;
    std::string Body;         // the request body as received
    long long ReceivedMs = 0; // milliseconds since the Unix epoch
};

} // namespace emulator

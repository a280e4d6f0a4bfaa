#pragma once

#include "bluesky/BlueskySession.h"
#include "bluesky/LinkFacets.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bluesky {

// One app.bsky.feed.post record as it is created.
struct TPostRecord
{
    std::string Text; // as it goes out: within the limits, well-formed UTF-8
    std::vector<TLinkFacet> Facets;
    std::optional<nlohmann::json> Image; // the blob uploadBlob answered
    std::string AltText;
    std::optional<TStrongRef> ReplyRoot;   // the thread's first post
    std::optional<TStrongRef> ReplyParent; // the post answered
    std::chrono::system_clock::time_point CreatedAt;
};

// The record's JSON: text, createdAt, langs ["ja"], and facets, an images embed and reply when
// there are any. A reply names its parent as root when no root is given.
nlohmann::json PostRecordJson(const TPostRecord& record);

// A record key in the service's timestamp form: 13 characters, microseconds since the epoch above
// a 10-bit clock identifier. Chosen by the poster, so that a post whose answer was lost can be
// looked up by it.
std::string RecordKey(std::int64_t microsSinceEpoch, unsigned clockId);

// "2026-12-17T21:05:27.123Z": UTC with milliseconds.
std::string IsoTimeMs(std::chrono::system_clock::time_point moment);

} // namespace bluesky

#pragma once

#include "emulator/BlueskyTypes.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace emulator {

// What a createRecord body is checked against: the account's repository, and the blobs and posts
// the service holds.
struct TPostRules
{
    std::string Did;
    std::function<bool(const std::string& cid)> KnownBlob;
    std::function<bool(const TBlueskyRef& ref)> KnownPost;
};

// The post a createRecord body asks for (its Ref and Body left for the caller), or why the service
// refuses it.
struct TPostCheck
{
    TBlueskyPostRecord Post;
    std::string Fault; // empty when the body is a valid post
};

// The lexicon's checks of an app.bsky.feed.post record and its createRecord parameters.
TPostCheck CheckPostRequest(const nlohmann::json& body, const TPostRules& rules);

} // namespace emulator

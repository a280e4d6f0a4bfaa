#pragma once

#include <string>

namespace wrenpost {

// The tweet body: {"text":...} or {"text":...,"media":{"media_ids":[...]}} with one identifier,
// and "reply":{"in_reply_to_tweet_id":...} last only when it answers a tweet.
// Quotation mark, backslash and the short control escapes as usual; other C0 controls and
// U+0085, U+2028, U+2029 as \uXXXX; the solidus and non-ASCII letters as they are.
std::string TweetBody(const std::string& text, const std::string& mediaId, const std::string& inReplyTo = {});

// The media metadata body that gives an upload its description: {"id":...,"metadata":{"alt_text":
// {"text":...}}}, escaped as TweetBody escapes.
std::string AltTextBody(const std::string& mediaId, const std::string& altText);

} // namespace wrenpost

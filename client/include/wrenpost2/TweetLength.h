#pragma once

// Tweet texts as the service measures them, so that a program can keep to its limit before
// it posts instead of learning it from a refusal.

#include <string>
#include <string_view>

namespace wrenpost {

// The most a tweet text may weigh, and what every link weighs whatever its length.
inline constexpr int MaxWeightedTweetLength = 280;
inline constexpr int WeightedUrlLength = 23;

// The weighted length of a UTF-8 text, counted as the service counts it: on the text normalised
// to NFC, code points U+0000-U+10FF, U+2000-U+200D, U+2010-U+201F and U+2032-U+2037 weigh 1,
// every other one 2; an emoji sequence (a base with its variation selector, skin tone, keycap
// mark or tags, a flag's pair of regional indicators, and such elements joined by U+200D) weighs
// 2 as a whole; each link (see TweetUrls.h) weighs WeightedUrlLength. Invalid UTF-8 counts as
// U+FFFD. Throws std::runtime_error when the Unicode library fails.
int WeightedTweetLength(std::string_view text);

// How many links the service sees in a UTF-8 text, found as WeightedTweetLength finds them. A
// post that carries one costs more where posts are paid for. Throws as WeightedTweetLength does.
int TweetLinkCount(std::string_view text);

// The ellipsis that marks a cut text.
inline constexpr std::string_view CutMark = "\u2026";

// A text that weighs more than limit, cut so that it and CutMark after it weigh at most limit:
// at the last line break that fits (the break itself is dropped), else after the last character
// that fits. A surrogate pair, an emoji sequence or a link is never split. The cut text is
// normalised to NFC; a text within the limit comes back unchanged.
std::string FitTweetText(std::string_view text, int limit = MaxWeightedTweetLength);

} // namespace wrenpost

#pragma once

// Where the service sees links in a tweet text: each counts as one shortened link whatever its length.

#include <unicode/unistr.h>

#include <cstdint>
#include <vector>

namespace wrenpost {

// A link's place in a text, in UTF-16 units: [Begin, End).
struct TUrlRange
{
    int32_t Begin = 0;
    int32_t End = 0;
};

// The links of an NFC-normalised text, in order:
// - "http://" or "https://" (any letter case) and a host: a domain name of at least two labels,
//   Unicode labels allowed, valid as an internationalised name (each label at most 63 characters
//   once encoded, no hyphen at either end), ending in a known top-level domain, underscores only
//   below the last two labels; then an optional port and path, query or fragment;
// - a bare domain without a scheme, ASCII only, with the same checks, but a name of two labels
//   whose top-level domain is a country code counts only with a path, or when it is "t.co";
// - never right after a letter, a digit, "@", "$", "#" (or their full-width forms), and a bare
//   domain never after "-", "_", "." or "/";
// - a path may hold non-ASCII letters only of the Latin and Cyrillic scripts, and ends before
//   trailing punctuation (".,:;!?'" and the like, a closing parenthesis without its opening one).
// Not recognised: IP addresses, user names and passwords before the host, other schemes.
std::vector<TUrlRange> FindUrls(const icu::UnicodeString& text);

} // namespace wrenpost

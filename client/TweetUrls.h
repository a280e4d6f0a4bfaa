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
//   below the last two labels and never at either end of a label; then an optional port and path,
//   query or fragment;
// - a bare domain without a scheme, with the same checks, its labels ASCII or accented Latin, its
//   top-level domain in any script ("twitter.みんな"); two labels are enough ("tenki.jp");
// - the service's short links ("t.co/" and a slug of at most 40 letters and digits, then only a
//   query): what follows the slug stays text, and a longer slug is no link;
// - never right after a letter, a digit, "@", "$", "#" (or their full-width forms), and a bare
//   domain never after "-", "_", ".", "/" or an accented Latin letter;
// - a path may hold non-ASCII letters only of the Latin and Cyrillic scripts and the en dash, and
//   ends before trailing punctuation (".,:;!?'" and the like, a closing parenthesis without its
//   opening one).
// Not recognised: IP addresses, user names and passwords before the host, other schemes.
std::vector<TUrlRange> FindUrls(const icu::UnicodeString& text);

} // namespace wrenpost

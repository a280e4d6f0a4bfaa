#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bluesky {

// A link in a post's text, as an app.bsky.richtext.facet with the #link feature marks it: UTF-8
// byte offsets, the end exclusive.
struct TLinkFacet
{
    std::size_t ByteStart = 0;
    std::size_t ByteEnd = 0;
    std::string Uri;

    bool operator==(const TLinkFacet&) const = default;
};

// The http and https links in the text, in order. A link starts after a character that cannot be
// part of a word or address, holds a host with a dot, and ends at a space, a character outside
// ASCII (Japanese text runs on right after a link) or trailing punctuation.
std::vector<TLinkFacet> LinkFacets(std::string_view text);

} // namespace bluesky

#pragma once

#include "bluesky/LinkFacets.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bluesky {

// A post's limits as the service checks them.
constexpr int MaxPostGraphemes = 300;
constexpr std::size_t MaxPostBytes = 3000;

// User-perceived characters (ICU grapheme clusters) of the UTF-8 text: an emoji sequence or a
// letter with its combining marks is one.
int GraphemeCount(std::string_view text);

// A text over either limit, cut so that it and "…" after it hold at most maxGraphemes graphemes
// and maxBytes bytes: at the last line break that fits (the break itself is dropped), else after
// the last grapheme that fits. A text within both limits comes back unchanged.
std::string FitPostText(std::string_view text, int maxGraphemes = MaxPostGraphemes,
                        std::size_t maxBytes = MaxPostBytes);

// The text as it is sent and the links in it. A link that the cut broke gets no facet.
struct TPostBody
{
    std::string Text;
    std::vector<TLinkFacet> Facets;
    bool Cut = false;
};
TPostBody ComposePostBody(std::string_view text, int maxGraphemes = MaxPostGraphemes,
                          std::size_t maxBytes = MaxPostBytes);

} // namespace bluesky

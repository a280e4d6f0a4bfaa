#pragma once

#include <string>
#include <string_view>

namespace misskey {

// A note's length as the server checks it: Unicode code points of the UTF-8 text (a byte that is
// not UTF-8 counts as one).
int NoteTextLength(std::string_view text);

// A text longer than limit, cut so that it and "…" after it hold at most limit code points: at
// the last line break that fits (the break itself is dropped), else after the last code point that
// fits. A text within the limit comes back unchanged.
std::string FitNoteText(std::string_view text, int limit);

} // namespace misskey

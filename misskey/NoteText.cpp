#include "misskey/NoteText.h"

#include <vector>

namespace misskey {

namespace {

constexpr std::string_view Ellipsis = "\u2026";

// Where each code point starts; a stray byte is a code point of its own.
std::vector<std::size_t> CodePointStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
        if (i + length > text.size())
            length = 1;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                length = 1;
                break;
            }
        i += length;
    }
    return starts;
}

} // namespace

int NoteTextLength(std::string_view text)
{
    return static_cast<int>(CodePointStarts(text).size());
}

std::string FitNoteText(std::string_view text, int limit)
{
    const std::vector<std::size_t> starts = CodePointStarts(text);
    if (static_cast<int>(starts.size()) <= limit)
        return std::string(text);
    if (limit <= 0)
        return {};
    // Code points kept before the ellipsis, and the byte where they end.
    const std::size_t keep = static_cast<std::size_t>(limit - 1);
    const std::size_t end = starts[keep];
    // A break right after the kept code points still counts: the break itself is dropped.
    std::size_t cut = text.rfind('\n', end);
    if (cut == std::string_view::npos || cut == 0)
        cut = end;
    else if (text[cut - 1] == '\r')
        --cut;
    std::string fitted(text.substr(0, cut));
    fitted += Ellipsis;
    return fitted;
}

} // namespace misskey

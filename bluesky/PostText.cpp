#include "bluesky/PostText.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace bluesky {

namespace {

constexpr std::string_view Ellipsis = "\u2026";

// The byte offset where each grapheme ends. ICU reads the UTF-8 in place, so its boundaries are
// byte offsets; a byte that is not UTF-8 reads as U+FFFD.
std::vector<std::size_t> GraphemeEnds(std::string_view text)
{
    std::vector<std::size_t> ends;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status))
        breaks->setText(utext, status);
    if (U_SUCCESS(status)) {
        for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; end = breaks->next())
            ends.push_back(static_cast<std::size_t>(end));
    } else {
        // Without ICU's rules every byte counts: more than the service counts, so the limits hold.
        ends.clear();
        for (std::size_t i = 1; i <= text.size(); ++i)
            ends.push_back(i);
    }
    breaks.reset();
    utext_close(utext);
    return ends;
}

// Bytes that are not UTF-8 become U+FFFD here rather than in the JSON writer, which would move the
// facets' byte offsets.
std::string WellFormed(std::string_view text)
{
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).toUTF8String(out);
    return out;
}

bool StartsLineBreak(std::string_view text, std::size_t at)
{
    return text.substr(at, 1) == "\n" || text.substr(at, 2) == "\r\n";
}

} // namespace

int GraphemeCount(std::string_view text)
{
    return static_cast<int>(GraphemeEnds(text).size());
}

std::string FitPostText(std::string_view text, int maxGraphemes, std::size_t maxBytes)
{
    const std::vector<std::size_t> ends = GraphemeEnds(text);
    if (static_cast<int>(ends.size()) <= maxGraphemes && text.size() <= maxBytes)
        return std::string(text);
    if (maxGraphemes <= 0 || maxBytes < Ellipsis.size())
        return {};
    // The bytes of the graphemes that fit before the ellipsis.
    std::size_t end = 0;
    for (std::size_t i = 0; static_cast<int>(i) + 1 < maxGraphemes && i < ends.size(); ++i) {
        if (ends[i] + Ellipsis.size() > maxBytes)
            break;
        end = ends[i];
    }
    // A break right after the kept graphemes still counts: the break itself is dropped.
    std::size_t cut = end;
    if (!StartsLineBreak(text, end)) {
        const std::size_t lastBreak = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        if (lastBreak != std::string_view::npos && lastBreak > 0)
            cut = text[lastBreak - 1] == '\r' ? lastBreak - 1 : lastBreak;
    }
    std::string fitted(text.substr(0, cut));
    fitted += Ellipsis;
    return fitted;
}

TPostBody ComposePostBody(std::string_view given, int maxGraphemes, std::size_t maxBytes)
{
    const std::string text = WellFormed(given);
    TPostBody body;
    body.Text = FitPostText(text, maxGraphemes, maxBytes);
    body.Cut = body.Text != text;
    // The kept part is the start of the text as it came, so a link wholly inside it keeps its
    // offsets; one that ran past the cut would point somewhere else.
    const std::size_t kept = body.Cut ? body.Text.size() - std::min(body.Text.size(), Ellipsis.size()) : text.size();
    for (TLinkFacet& link : LinkFacets(text))
        if (link.ByteEnd <= kept)
            body.Facets.push_back(std::move(link));
    return body;
}

} // namespace bluesky

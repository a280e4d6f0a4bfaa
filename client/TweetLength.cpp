#include "wrenpost2/TweetLength.h"

#include "TweetUrls.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace wrenpost {
namespace {

constexpr UChar32 ZeroWidthJoiner = 0x200D;
constexpr UChar32 EmojiVariation = 0xFE0F;
constexpr UChar32 KeycapMark = 0x20E3;
constexpr UChar32 FirstTag = 0xE0020;
constexpr UChar32 LastTag = 0xE007E;
constexpr UChar32 CancelTag = 0xE007F;

// One piece of a text that the service weighs as a whole: a link, an emoji sequence or a code point.
struct TPiece
{
    int32_t Begin = 0;
    int32_t End = 0;
    int Weight = 0;
};

int CodePointWeight(UChar32 c)
{
    const bool light = (c >= 0x0000 && c <= 0x10FF) || (c >= 0x2000 && c <= 0x200D) || (c >= 0x2010 && c <= 0x201F) ||
                       (c >= 0x2032 && c <= 0x2037);
    return light ? 1 : 2;
}

icu::UnicodeString Nfc(std::string_view text)
{
    const icu::UnicodeString raw =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString normal;
    if (U_SUCCESS(status))
        normal = nfc->normalize(raw, status);
    if (U_FAILURE(status))
        throw std::runtime_error(std::string("NFC normalisation: ") + u_errorName(status));
    return normal;
}

std::string Utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

UChar32 At(const icu::UnicodeString& text, int32_t i)
{
    return i < text.length() ? text.char32At(i) : U_SENTINEL;
}

bool IsRegionalIndicator(UChar32 c)
{
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// End of one emoji element at i (i when none starts there); pictorial tells whether it shows as
// an emoji rather than as a plain character such as a digit or "©".
int32_t ElementEnd(const icu::UnicodeString& text, int32_t i, bool& pictorial)
{
    const UChar32 c = At(text, i);
    if (c == U_SENTINEL)
        return i;
    int32_t end = text.moveIndex32(i, 1);
    if (IsRegionalIndicator(c)) {
        pictorial = true;
        return IsRegionalIndicator(At(text, end)) ? text.moveIndex32(end, 1) : end;
    }
    if (!u_hasBinaryProperty(c, UCHAR_EMOJI))
        return i;
    pictorial = u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION);
    if (At(text, end) == EmojiVariation) {
        end = text.moveIndex32(end, 1);
        pictorial = true;
    }
    if (At(text, end) == KeycapMark) {
        end = text.moveIndex32(end, 1);
        pictorial = true;
    }
    if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER_BASE) && u_hasBinaryProperty(At(text, end), UCHAR_EMOJI_MODIFIER)) {
        end = text.moveIndex32(end, 1);
        pictorial = true;
    }
    int32_t tags = end;
    while (At(text, tags) >= FirstTag && At(text, tags) <= LastTag)
        tags = text.moveIndex32(tags, 1);
    if (tags > end && At(text, tags) == CancelTag) {
        end = text.moveIndex32(tags, 1);
        pictorial = true;
    }
    return end;
}

// End of an emoji sequence at i that weighs 2 as a whole, or i.
int32_t EmojiSequenceEnd(const icu::UnicodeString& text, int32_t i)
{
    bool pictorial = false;
    int32_t end = ElementEnd(text, i, pictorial);
    if (end == i)
        return i;
    // A plain digit, "#" or "*" starts no joined sequence.
    const bool joinable = pictorial || u_hasBinaryProperty(At(text, i), UCHAR_EXTENDED_PICTOGRAPHIC);
    bool joined = false;
    while (joinable && At(text, end) == ZeroWidthJoiner) {
        bool next = false;
        const int32_t after = text.moveIndex32(end, 1);
        const int32_t elementEnd = ElementEnd(text, after, next);
        if (elementEnd == after)
            break;
        end = elementEnd;
        joined = true;
    }
    return pictorial || joined ? end : i;
}

std::vector<TPiece> Pieces(const icu::UnicodeString& text)
{
    std::vector<TPiece> pieces;
    const std::vector<TUrlRange> urls = FindUrls(text);
    auto url = urls.begin();
    int32_t i = 0;
    while (i < text.length()) {
        if (url != urls.end() && url->Begin == i) {
            pieces.push_back({i, url->End, WeightedUrlLength});
            i = url->End;
            ++url;
            continue;
        }
        const int32_t nextUrl = url != urls.end() ? url->Begin : text.length();
        if (const int32_t end = EmojiSequenceEnd(text, i); end > i) {
            pieces.push_back({i, std::min(end, nextUrl), 2});
            i = std::min(end, nextUrl);
            continue;
        }
        const int32_t next = text.moveIndex32(i, 1);
        pieces.push_back({i, next, CodePointWeight(text.char32At(i))});
        i = next;
    }
    return pieces;
}

int Sum(const std::vector<TPiece>& pieces)
{
    int sum = 0;
    for (const TPiece& piece : pieces)
        sum += piece.Weight;
    return sum;
}

bool IsLineBreak(const icu::UnicodeString& text, const TPiece& piece)
{
    return piece.End - piece.Begin == 1 && (text.charAt(piece.Begin) == u'\r' || text.charAt(piece.Begin) == u'\n');
}

// The piece boundaries to cut at, best first: each line break that leaves a text that fits,
// from the last one back, then each piece end that fits, from the last one back.
std::vector<int32_t> CutPlaces(const icu::UnicodeString& text, const std::vector<TPiece>& pieces, int budget)
{
    std::vector<int32_t> breaks, ends;
    int weight = 0;
    bool content = false, afterBreak = false;
    for (const TPiece& piece : pieces) {
        const bool lineBreak = IsLineBreak(text, piece);
        // A run of breaks (CR LF, blank lines) goes as a whole, and never all there is.
        if (lineBreak && content && !afterBreak)
            breaks.push_back(piece.Begin);
        afterBreak = lineBreak;
        content = content || !lineBreak;
        if (weight + piece.Weight > budget)
            break;
        weight += piece.Weight;
        ends.push_back(piece.End);
    }
    std::vector<int32_t> places(breaks.rbegin(), breaks.rend());
    places.insert(places.end(), ends.rbegin(), ends.rend());
    places.push_back(0);
    return places;
}

} // namespace

int TweetLinkCount(std::string_view text)
{
    return static_cast<int>(FindUrls(Nfc(text)).size());
}

int WeightedTweetLength(std::string_view text)
{
    return Sum(Pieces(Nfc(text)));
}

std::string FitTweetText(std::string_view text, int limit)
{
    const icu::UnicodeString normal = Nfc(text);
    const std::vector<TPiece> pieces = Pieces(normal);
    if (Sum(pieces) <= limit)
        return std::string(text);
    const int budget = limit - WeightedTweetLength(CutMark);
    for (const int32_t place : CutPlaces(normal, pieces, budget)) {
        // What is left may read differently once cut ("example.comx" becomes a link): measure again.
        std::string cut = Utf8(normal.tempSubString(0, place));
        cut += CutMark;
        if (WeightedTweetLength(cut) <= limit)
            return cut;
    }
    return std::string(CutMark);
}

} // namespace wrenpost

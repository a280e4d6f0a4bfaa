#include "TweetUrls.h"

#include "TopLevelDomains.h"

#include <unicode/idna.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>

namespace wrenpost {
namespace {

bool IsAsciiAlnum(UChar32 c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Letters, digits, marks and symbols outside ASCII may form a Unicode domain label; spaces,
// punctuation, controls and direction marks may not.
bool IsUnicodeDomainChar(UChar32 c)
{
    if (c < 0x80)
        return false;
    switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_NON_SPACING_MARK:
    case U_ENCLOSING_MARK:
    case U_COMBINING_SPACING_MARK:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
        return true;
    default:
        return false;
    }
}

bool IsAsciiDomainChar(UChar32 c)
{
    return IsAsciiAlnum(c) || c == u'-' || c == u'_' || c == u'.';
}

// Accented Latin letters, which a domain without a scheme may hold ("ELPAÍS.com").
bool IsLatinLetter(UChar32 c)
{
    return (c >= 0x00C0 && c <= 0x024F && c != 0x00D7 && c != 0x00F7) || (c >= 0x0300 && c <= 0x036F) ||
           (c >= 0x1E00 && c <= 0x1EFF);
}

bool IsBareDomainChar(UChar32 c)
{
    return IsAsciiDomainChar(c) || IsLatinLetter(c);
}

// Neither kind of link starts right after one of these.
bool BlocksAnyLink(UChar32 c)
{
    return IsAsciiAlnum(c) || c == u'@' || c == u'$' || c == u'#' || c == u'＠' || c == u'＃';
}

bool BlocksBareDomain(UChar32 c)
{
    return BlocksAnyLink(c) || IsLatinLetter(c) || c == u'-' || c == u'_' || c == u'.' || c == u'/';
}

// What a top-level domain may not be followed by.
bool ContinuesDomain(UChar32 c)
{
    return IsAsciiAlnum(c) || c == u'@' || c == u'+' || c == u'-' || c == u'_';
}

// Non-ASCII letters the service takes into a path: the Latin and Cyrillic ones.
bool IsPathLetter(UChar32 c)
{
    return IsLatinLetter(c) || (c >= 0x0400 && c <= 0x04FF);
}

bool IsPathChar(UChar32 c)
{
    if (c < 0x80)
        return IsAsciiAlnum(c) || std::u16string_view(u"-._~!$&'()*+,;=:@/?#%|").find(static_cast<char16_t>(c)) !=
                                      std::u16string_view::npos;
    return IsPathLetter(c) || c == 0x2013; // an en dash, as in titles of articles
}

bool MayEndPath(UChar32 c)
{
    return IsAsciiAlnum(c) || IsPathLetter(c) || c == u'=' || c == u'_' || c == u'#' || c == u'/' || c == u'-' ||
           c == u'+' || c == u'&';
}

const icu::IDNA& Idna()
{
    static const std::unique_ptr<icu::IDNA> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::IDNA> made(icu::IDNA::createUTS46Instance(UIDNA_NONTRANSITIONAL_TO_ASCII, status));
        if (U_FAILURE(status) || !made)
            throw std::runtime_error(std::string("IDNA: ") + u_errorName(status));
        return made;
    }();
    return *idna;
}

// The ASCII form of a domain name, or empty when it is no valid name. Labels like "ab--cd" are
// taken as the service takes them.
std::string AsciiDomain(const icu::UnicodeString& name)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::IDNAInfo info;
    icu::UnicodeString ascii;
    Idna().nameToASCII(name, ascii, info, status);
    if (U_FAILURE(status) || (info.getErrors() & ~static_cast<uint32_t>(UIDNA_ERROR_HYPHEN_3_4)) != 0)
        return {};
    std::string out;
    ascii.toUTF8String(out);
    return out;
}

const std::unordered_set<std::string>& TopLevelDomains()
{
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> made;
        for (const std::string_view name : TopLevelDomainNames()) {
            const std::string ascii = AsciiDomain(
                icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))));
            if (!ascii.empty())
                made.insert(ascii);
        }
        return made;
    }();
    return set;
}

struct THost
{
    int Labels = 0;
    std::string Tld;
};

// The host when it is a name the service links: two labels or more, a known top-level domain,
// underscores only below the last two labels.
std::optional<THost> LinkableHost(const icu::UnicodeString& host)
{
    const std::string ascii = AsciiDomain(host);
    if (ascii.empty())
        return std::nullopt;
    THost found;
    std::size_t end = ascii.size();
    for (;;) {
        const std::size_t dot = ascii.rfind('.', end - 1);
        const std::size_t begin = dot == std::string::npos ? 0 : dot + 1;
        const std::string_view label(ascii.data() + begin, end - begin);
        ++found.Labels;
        if (found.Labels == 1)
            found.Tld = label;
        if (found.Labels <= 2 && label.find('_') != std::string_view::npos)
            return std::nullopt;
        if (!label.empty() && (label.front() == '_' || label.back() == '_'))
            return std::nullopt;
        if (dot == std::string::npos)
            break;
        end = dot;
    }
    if (found.Labels < 2 || !TopLevelDomains().contains(found.Tld))
        return std::nullopt;
    return found;
}

UChar32 CharAt(const icu::UnicodeString& text, int32_t i)
{
    return i >= 0 && i < text.length() ? text.char32At(i) : U_SENTINEL;
}

UChar32 CharBefore(const icu::UnicodeString& text, int32_t i)
{
    return i > 0 ? text.char32At(i - 1) : U_SENTINEL;
}

int32_t Next(const icu::UnicodeString& text, int32_t i)
{
    return text.moveIndex32(i, 1);
}

// End of a path, query or fragment starting at i, after trailing punctuation is given back.
int32_t PathEnd(const icu::UnicodeString& text, int32_t i)
{
    int32_t end = i;
    while (end < text.length() && IsPathChar(CharAt(text, end)))
        end = Next(text, end);
    for (;;) {
        if (end <= i)
            return i;
        const int32_t last = text.moveIndex32(end, -1);
        const UChar32 c = CharAt(text, last);
        if (c == u')') {
            int depth = 0;
            for (int32_t k = i; k < end; ++k)
                depth += text.charAt(k) == u'(' ? 1 : text.charAt(k) == u')' ? -1 : 0;
            if (depth == 0)
                return end;
        } else if (MayEndPath(c)) {
            return end;
        }
        end = last;
    }
}

// Top-level domains in other scripts are short; a longer run after the dot is text.
constexpr int32_t MaxScriptTldUnits = 30;

// End of a host starting at begin, or begin when no linkable host starts there. A run of domain
// characters may go on past the top-level domain into other letters ("example.com震源"). Without a
// scheme the labels are Latin, and only the top-level domain may be in another script.
int32_t HostEnd(const icu::UnicodeString& text, int32_t begin, bool bare, std::optional<THost>& host)
{
    int32_t runEnd = begin;
    while (runEnd < text.length()) {
        const UChar32 c = CharAt(text, runEnd);
        if (bare ? !IsBareDomainChar(c) : !IsAsciiDomainChar(c) && !IsUnicodeDomainChar(c))
            break;
        runEnd = Next(text, runEnd);
    }
    const int32_t tailBegin = runEnd;
    if (bare && runEnd > begin && text.charAt(runEnd - 1) == u'.') {
        while (runEnd < text.length() && IsUnicodeDomainChar(CharAt(text, runEnd)))
            runEnd = Next(text, runEnd);
    }
    while (runEnd > begin && text.charAt(runEnd - 1) == u'.')
        --runEnd; // the full stop of a sentence
    for (int32_t end = runEnd; end > begin; end = text.moveIndex32(end, -1)) {
        const UChar32 after = CharAt(text, end);
        const bool inTail = end > tailBegin && end - tailBegin <= MaxScriptTldUnits;
        if (end < runEnd && !inTail && (after < 0x80 || CharBefore(text, end) >= 0x80))
            continue; // only where ASCII letters meet other ones
        if (ContinuesDomain(after))
            return begin;
        host = LinkableHost(text.tempSubStringBetween(begin, end));
        if (host)
            return end;
        if (text.tempSubStringBetween(begin, end).indexOf(u'.') < 0)
            break;
    }
    return begin;
}

bool StartsWithScheme(const icu::UnicodeString& text, int32_t i, int32_t& schemeEnd)
{
    for (const char16_t* scheme : {u"https://", u"http://"}) {
        const icu::UnicodeString s(scheme);
        if (text.caseCompare(i, s.length(), s, U_FOLD_CASE_DEFAULT) == 0) {
            schemeEnd = i + s.length();
            return true;
        }
    }
    return false;
}

bool IsShortLinkHost(const icu::UnicodeString& text, int32_t begin, int32_t end)
{
    return text.tempSubStringBetween(begin, end).caseCompare(icu::UnicodeString(u"t.co"), U_FOLD_CASE_DEFAULT) == 0;
}

// The service's own short links have a slug of letters and digits, at most this long; a longer
// one is no link at all.
constexpr int32_t MaxShortLinkSlug = 40;

// End of a short link's path at i (after its host), or -1 when it is no link: the slug, then
// only a query, so that "'s", "-" or ".x" after the slug stay text.
int32_t ShortLinkPathEnd(const icu::UnicodeString& text, int32_t i)
{
    if (CharAt(text, i) != u'/')
        return i;
    int32_t end = i + 1;
    while (IsAsciiAlnum(CharAt(text, end)))
        ++end;
    if (end - i - 1 > MaxShortLinkSlug)
        return -1;
    return CharAt(text, end) == u'?' ? std::max(end, PathEnd(text, end)) : end;
}

// End of a link with a scheme at i, or i.
int32_t SchemeLinkEnd(const icu::UnicodeString& text, int32_t i, int32_t hostBegin)
{
    std::optional<THost> host;
    int32_t end = HostEnd(text, hostBegin, false, host);
    if (end == hostBegin)
        return i;
    if (IsShortLinkHost(text, hostBegin, end)) {
        const int32_t pathEnd = ShortLinkPathEnd(text, end);
        return pathEnd < 0 ? i : pathEnd;
    }
    const auto isDigit = [&](int32_t k) { return CharAt(text, k) >= u'0' && CharAt(text, k) <= u'9'; };
    if (CharAt(text, end) == u':' && isDigit(end + 1)) {
        end += 1;
        while (isDigit(end))
            ++end;
    }
    const UChar32 c = CharAt(text, end);
    if (c == u'/' || c == u'?' || c == u'#')
        end = std::max(end, PathEnd(text, end));
    return end;
}

// End of a bare domain at i, or i.
int32_t BareLinkEnd(const icu::UnicodeString& text, int32_t i)
{
    std::optional<THost> host;
    const int32_t hostEnd = HostEnd(text, i, true, host);
    if (hostEnd == i)
        return i;
    if (IsShortLinkHost(text, i, hostEnd)) {
        const int32_t pathEnd = ShortLinkPathEnd(text, hostEnd);
        return pathEnd < 0 ? i : pathEnd;
    }
    return CharAt(text, hostEnd) == u'/' ? std::max(hostEnd, PathEnd(text, hostEnd)) : hostEnd;
}

} // namespace

std::vector<TUrlRange> FindUrls(const icu::UnicodeString& text)
{
    std::vector<TUrlRange> urls;
    int32_t i = 0;
    while (i < text.length()) {
        const UChar32 before = CharBefore(text, i);
        int32_t schemeEnd = 0;
        if (!BlocksAnyLink(before) && StartsWithScheme(text, i, schemeEnd)) {
            if (const int32_t end = SchemeLinkEnd(text, i, schemeEnd); end > i) {
                urls.push_back({i, end});
                i = end;
                continue;
            }
        }
        if (IsBareDomainChar(CharAt(text, i))) {
            if (!BlocksBareDomain(before)) {
                if (const int32_t end = BareLinkEnd(text, i); end > i) {
                    urls.push_back({i, end});
                    i = end;
                    continue;
                }
            }
            // No bare domain starts inside this run, each later start follows a domain character;
            // a link with a scheme may, after "-", "_" or ".".
            const int32_t run = i;
            while (i < text.length() && IsBareDomainChar(CharAt(text, i)) &&
                   (i == run || BlocksAnyLink(CharBefore(text, i)) || !StartsWithScheme(text, i, schemeEnd)))
                ++i;
            continue;
        }
        i = Next(text, i);
    }
    return urls;
}

} // namespace wrenpost

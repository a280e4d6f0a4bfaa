/*
 * Finds the http and https links in a text and gives the byte range and address of each. The scan
 * looks for a scheme that does not stand inside a word, extends over the bytes an address may
 * hold, trims closing punctuation and then requires a plausible host. Results come in text order
 * and never overlap.
 */
#include "bluesky/LinkFacets.h"

#include <algorithm>
#include <array>

namespace bluesky {

namespace {

bool IsAsciiAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Printable ASCII that may stand in a written address; anything else ends the link.
bool IsLinkByte(char c)
{
    return c > ' ' && c < '\x7f' && std::string_view("<>\"{}|\\^`").find(c) == std::string_view::npos;
}

// Inside a word or an address ("xhttp://", "mail@http://") no link starts.
bool BlocksLink(char before)
{
    return IsAsciiAlnum(before) || std::string_view("@/.-_+").find(before) != std::string_view::npos;
}

// The second argument must be lowercase already, since only the first is folded.
bool EqualsNoCase(std::string_view text, std::string_view lower)
{
    return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

std::size_t SchemeLength(std::string_view text, std::size_t at)
{
    for (const std::string_view scheme : std::array<std::string_view, 2>{"https://", "http://"})
        if (EqualsNoCase(text.substr(at, scheme.size()), scheme))
            return scheme.size();
    return 0;
}

// Punctuation that closes the sentence rather than the link, and a ")" that opened before it.
std::size_t TrimmedEnd(std::string_view text, std::size_t begin, std::size_t end)
{
    while (end > begin) {
        const char last = text[end - 1];
        if (last == ')') {
            const std::string_view link = text.substr(begin, end - begin);
            if (std::count(link.begin(), link.end(), '(') >= std::count(link.begin(), link.end(), ')'))
                break;
        } else if (std::string_view(".,;:!?'*").find(last) == std::string_view::npos) {
            break;
        }
        --end;
    }
    return end;
}

// A host of two labels or more: "example.jp", "www.jma.go.jp", "127.0.0.1:8443".
bool HasHost(std::string_view rest)
{
    // Path, query and port are cut off before the test: "a.jp:8443/x" is judged as "a.jp".
    // "localhost" has no dot and fails.
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    host = host.substr(0, host.find(':'));
    const std::size_t dot = host.find('.');
    // The dot test comes first because back() needs a host that is not empty.
    return dot != std::string_view::npos && dot > 0 && host.back() != '.' &&
           std::all_of(host.begin(), host.end(), [](char c) { return IsAsciiAlnum(c) || c == '.' || c == '-'; });
}

} // namespace

std::vector<TLinkFacet> LinkFacets(std::string_view text)
{
    std::vector<TLinkFacet> links;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t scheme = SchemeLength(text, i);
        if (scheme == 0 || (i > 0 && BlocksLink(text[i - 1]))) {
            ++i;
            continue;
        }
        std::size_t end = i + scheme;
        while (end < text.size() && IsLinkByte(text[end]))
            ++end;
        end = TrimmedEnd(text, i + scheme, end);
        if (!HasHost(text.substr(i + scheme, end - i - scheme))) {
            // Skips just the scheme, so a link further on in the rejected stretch can still be
            // found.
            i += scheme;
            continue;
        }
        // The end is one past the last byte, and both offsets count UTF-8 bytes rather than
        // characters.
        links.push_back({i, end, std::string(text.substr(i, end - i))});
        i = end;
    }
    return links;
}

} // namespace bluesky

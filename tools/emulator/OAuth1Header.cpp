/*
 * Reads an OAuth Authorization header into name and value pairs, and builds the text that an OAuth
 * 1.0a signature is computed over. The two functions share no state. Parsing is strict: one bad or
 * repeated entry rejects the whole header instead of being skipped.
 */
#include "OAuth1Header.h"

#include <algorithm>
#include <set>

namespace emulator {
namespace {

constexpr std::string_view Scheme = "OAuth";
constexpr std::string_view Blanks = " \t";

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(Blanks) - first + 1);
}

// name="value" with the quotes required; the value may not hold a quote of its own.
std::optional<std::pair<std::string, std::string>> ParseEntry(std::string_view entry)
{
    entry = Trim(entry);
    const std::size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0)
        return std::nullopt;
    const std::string_view name = Trim(entry.substr(0, eq));
    const std::string_view quoted = Trim(entry.substr(eq + 1));
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        return std::nullopt;
    const std::string_view value = quoted.substr(1, quoted.size() - 2);
    if (value.find('"') != std::string_view::npos)
        return std::nullopt;
    return std::make_pair(PercentDecode(name, false), PercentDecode(value, false));
}

} // namespace

std::optional<TNameValueList> ParseOAuthHeader(std::string_view value)
{
    value = Trim(value);
    // The size test comes first so that the character after the scheme exists to be read. A bare
    // "OAuth" is refused, and so is "OAuthX", which has no blank there.
    if (value.size() <= Scheme.size() || !StartsWithNoCase(value, Scheme) ||
        Blanks.find(value[Scheme.size()]) == std::string_view::npos)
        return std::nullopt;
    TNameValueList entries;
    std::set<std::string> names;
    std::string_view rest = value.substr(Scheme.size() + 1);
    while (!Trim(rest).empty()) {
        // Splits before looking at quotes, so a comma within a value has to arrive as %2C. One
        // trailing comma is accepted; an empty entry between two commas is not.
        const std::size_t comma = rest.find(',');
        auto entry = ParseEntry(rest.substr(0, comma));
        // Names are compared after decoding, so a%62 and ab count as the same one. A second realm
        // is refused too, although realm is not returned.
        if (!entry || !names.insert(entry->first).second)
            return std::nullopt;
        if (entry->first != "realm")
            entries.push_back(std::move(*entry));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return entries;
}

std::string SignatureBaseString(std::string_view method, std::string_view url, const TNameValueList& parameters)
{
    TNameValueList encoded;
    encoded.reserve(parameters.size());
    for (const auto& [name, value] : parameters)
        encoded.emplace_back(PercentEncode(name), PercentEncode(value));
    // Sorting follows encoding, since the order is defined on the encoded bytes; pairs compare by
    // name, then value. b=2, a=3, a=1 become a=1&a=3&b=2, which the last step encodes again as
    // a%3D1%26a%3D3%26b%3D2.
    std::sort(encoded.begin(), encoded.end());
    std::string joined;
    for (const auto& [name, value] : encoded) {
        if (!joined.empty())
            joined += '&';
        joined += name + "=" + value;
    }
    return std::string(method) + "&" + PercentEncode(url) + "&" + PercentEncode(joined);
}

} // namespace emulator

/*
 * Reads the engine's address from the settings text. LoadBridgeSettings fetches the file,
 * ParseBridgeSettings walks its lines while keeping the current section, and ParseEngineAddress
 * checks the value. Unknown sections, unknown keys and lines without '=' are skipped, but a
 * malformed Engine value throws, so that a typing error does not quietly lead to the default
 * address. The parsing works on views into the caller's text and copies just what it keeps.
 */
#include "BridgeSettings.h"

#include "PathText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <iterator>

namespace seismoorbridge {
namespace {

std::string_view Trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    // The four-iterator form also compares lengths, so "Link" does not match "Links". The casts
    // are needed because std::tolower is undefined for negative values, which bytes above 127 can
    // be as plain char.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

std::string TEngineAddress::Text() const
{
    // Host is kept without brackets, so a colon in it marks an IPv6 address: "::1" with port 47610
    // gives "[::1]:47610", which ParseEngineAddress reads back.
    const bool v6 = Host.find(':') != std::string::npos;
    return (v6 ? "[" + Host + "]" : Host) + ":" + std::to_string(Port);
}

std::optional<TEngineAddress> ParseEngineAddress(std::string_view text)
{
    text = Trimmed(text);
    std::string_view host;
    std::string_view port;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos)
            return std::nullopt;
        // For "[::1]:47610" close is 4: the host is the 3 characters from 1, "::1", and the port
        // starts at 6.
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos)
            return std::nullopt;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        // An IPv6 address without brackets cannot be told from its port.
        if (host.find(':') != std::string_view::npos)
            return std::nullopt;
    }
    // Compared as unsigned, so that bytes above 127 are not taken for control characters. Blanks
    // inside the host, stray brackets and slashes are refused.
    if (host.empty() || std::any_of(host.begin(), host.end(), [](char c) {
            return static_cast<unsigned char>(c) <= ' ' || c == '[' || c == ']' || c == '/' || c == '\\';
        }))
        return std::nullopt;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars skips no blanks and stops at the first non-digit, so "80x" fails the end check.
    // 70000 parses but is above 65535, and a number too large for unsigned sets error.
    if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
        return std::nullopt;
    return TEngineAddress{std::string(host), static_cast<std::uint16_t>(value)};
}

TBridgeSettings ParseBridgeSettings(std::string_view text)
{
    // A byte order mark left in place would hide a '[' at the start of the first line, and that
    // section would be missed.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    TBridgeSettings settings;
    std::string_view section;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a further '\n' end is npos and substr takes the rest, so a last line needs no
        // line end. Trimming also removes the '\r' of Windows line ends.
        const std::string_view line = Trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.front() == '[') {
            // A header without its ']' clears the section, so the lines after it are skipped
            // rather than counted to the section before.
            section = line.back() == ']' ? Trimmed(line.substr(1, line.size() - 2)) : std::string_view();
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !SameName(section, "Link"))
            continue;
        const std::string_view key = Trimmed(line.substr(0, equals));
        const std::string_view value = Trimmed(line.substr(equals + 1));
        if (!SameName(key, "Engine"))
            continue;
        const std::optional<TEngineAddress> address = ParseEngineAddress(value);
        if (!address)
            throw EBridgeSettingsError("[Link] Engine=" + std::string(value) +
                                       " is not HOST:PORT (such as 127.0.0.1:47610 or [::1]:47610)");
        // With several Engine lines the last one holds, though a malformed one throws wherever it
        // stands.
        settings.Engine = *address;
    }
    return settings;
}

TBridgeSettings LoadBridgeSettings(const std::filesystem::path& path)
{
    std::error_code missing;
    if (!std::filesystem::exists(path, missing))
        return {};
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw EBridgeSettingsError("cannot read " + PathText(path));
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseBridgeSettings(text);
}

} // namespace seismoorbridge

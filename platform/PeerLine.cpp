#include "PeerLine.h"

#include <charconv>
#include <limits>
#include <vector>

namespace platform {
namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::vector<std::string_view> SplitOnBlanks(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && IsBlank(line[at]))
            ++at;
        const std::size_t start = at;
        while (at < line.size() && !IsBlank(line[at]))
            ++at;
        if (at > start)
            fields.push_back(line.substr(start, at - start));
    }
    return fields;
}

// Unsigned decimal, or hexadecimal after "0x"; no sign, no blanks, nothing left over.
std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty() || text[0] == '+' || text[0] == '-')
        return std::nullopt;
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string PrintableExcerpt(std::string_view text, std::size_t limit)
{
    std::string excerpt;
    for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        excerpt += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    if (text.size() > limit)
        excerpt += "...";
    return excerpt;
}

std::optional<TPeerMessage> ParsePeerLine(std::string_view line, std::string& reason)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::vector<std::string_view> fields = SplitOnBlanks(line);
    if (fields.size() != 3) {
        reason = "not three numbers: \"" + PrintableExcerpt(line) + "\"";
        return std::nullopt;
    }
    std::optional<uint64_t> numbers[3];
    for (int i = 0; i < 3; ++i) {
        numbers[i] = ParseNumber(fields[i]);
        if (!numbers[i]) {
            reason = "not an unsigned number: \"" + PrintableExcerpt(fields[i]) + "\"";
            return std::nullopt;
        }
    }
    if (*numbers[0] > std::numeric_limits<uint32_t>::max()) {
        reason = "message number out of range: \"" + PrintableExcerpt(fields[0]) + "\"";
        return std::nullopt;
    }
    TPeerMessage message;
    message.Msg = static_cast<uint32_t>(*numbers[0]);
    message.WParam = *numbers[1];
    message.LParam = *numbers[2];
    return message;
}

} // namespace platform

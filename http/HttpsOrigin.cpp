#include "wrenhttp/HttpsOrigin.h"

#include <algorithm>
#include <cctype>

namespace wrenpost {

namespace {

bool IsHostChar(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.';
}

// A path, user name or bracketed IPv6 address fails here, since '/', '@' and brackets are not host
// characters. With several colons the last one starts the port, and the others make the host
// invalid.
bool ValidAuthority(std::string_view authority)
{
    const std::size_t colon = authority.rfind(':');
    const std::string_view host = authority.substr(0, colon);
    if (host.empty() || host.front() == '.' || host.front() == '-' || host.back() == '.' ||
        !std::all_of(host.begin(), host.end(), [](char c) { return IsHostChar(static_cast<unsigned char>(c)); }))
        return false;
    if (colon == std::string_view::npos)
        return true;
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    // At most five digits get here, so std::stoi can't overflow; 99999 is then refused by the
    // range.
    const int number = std::stoi(std::string(port));
    return number > 0 && number <= 65535;
}

} // namespace

std::optional<std::string> HttpsOrigin(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view rest = lower;
    constexpr std::string_view Https = "https://";
    if (rest.substr(0, Https.size()) == Https)
        rest.remove_prefix(Https.size());
    else if (rest.find("://") != std::string_view::npos)
        return std::nullopt;
    // Just one slash is dropped; a second one would fail the host check.
    if (!rest.empty() && rest.back() == '/')
        rest.remove_suffix(1);
    if (!ValidAuthority(rest))
        return std::nullopt;
    return std::string(Https) + std::string(rest);
}

} // namespace wrenpost

/*
 * Resolves a service address to an HTTPS origin, taking text that is empty or all whitespace as
 * the default service.
 */
#include "bluesky/BlueskyAccount.h"

#include "wrenhttp/HttpsOrigin.h"

#include <algorithm>
#include <cctype>

namespace bluesky {

std::optional<std::string> ServiceAddress(std::string_view text)
{
    if (std::all_of(text.begin(), text.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return DefaultService;
    return wrenpost::HttpsOrigin(text);
}

} // namespace bluesky

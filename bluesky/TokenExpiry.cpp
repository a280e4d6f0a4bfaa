/*
 * Reads the expiry out of a token's middle part: split at the dots, decode, parse, then
 * range-check "exp". Each step that fails gives nothing rather than a throw.
 */
#include "bluesky/TokenExpiry.h"

#include "wrenhttp/Base64.h"

#include <nlohmann/json.hpp>

namespace bluesky {

std::optional<std::chrono::system_clock::time_point> TokenExpiry(const std::string& jwt)
{
    // header.payload.signature
    const std::size_t first = jwt.find('.');
    // A missing first dot is passed on as npos, since npos + 1 would wrap to 0 and search from the
    // start.
    const std::size_t second = first == std::string::npos ? first : jwt.find('.', first + 1);
    if (second == std::string::npos || jwt.find('.', second + 1) != std::string::npos)
        return std::nullopt;
    const std::optional<std::string> payload = wrenpost::Base64UrlDecode(jwt.substr(first + 1, second - first - 1));
    if (!payload)
        return std::nullopt;
    // With exceptions off, bad JSON comes back as a discarded value, which is no object.
    const nlohmann::json claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object())
        return std::nullopt;
    const auto exp = claims.find("exp");
    // Beyond what the system clock counts (past 2262) is no expiry one can wait for; 2096 will do.
    constexpr std::int64_t Latest = 4'000'000'000;
    if (exp == claims.end() || !exp->is_number_integer() || exp->get<std::int64_t>() <= 0 ||
        exp->get<std::int64_t>() > Latest)
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::seconds(exp->get<std::int64_t>()));
}

} // namespace bluesky

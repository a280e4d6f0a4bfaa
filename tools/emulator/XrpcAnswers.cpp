/*
 * Builds the JSON answers of the XRPC paths in layers: XrpcFaultAnswer picks an error for a
 * status, XrpcError shapes its body, and XrpcJson adds status and content type.
 */
#include "XrpcAnswers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <strings.h>

namespace emulator {

TCannedResponse XrpcJson(int status, std::string body)
{
    TCannedResponse answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "application/json; charset=utf-8"}};
    answer.Body = std::move(body);
    return answer;
}

TCannedResponse XrpcError(int status, std::string_view name, std::string_view message)
{
    nlohmann::ordered_json body;
    body["error"] = name;
    body["message"] = message;
    // The replace handler puts U+FFFD in place of invalid UTF-8, where the default would throw.
    return XrpcJson(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

TCannedResponse XrpcFaultAnswer(int status, const std::vector<std::pair<std::string, std::string>>& headers)
{
    // The first match wins, and whatever is left, such as 404, is named InvalidRequest.
    TCannedResponse answer = status == 429   ? XrpcError(status, "RateLimitExceeded", "Rate Limit Exceeded")
                             : status == 401 ? XrpcError(status, "AuthenticationRequired", "Authentication Required")
                             : status >= 500 ? XrpcError(status, "InternalServerError", "Internal Server Error")
                                             : XrpcError(status, "InvalidRequest", "Invalid request");
    answer.Headers.insert(answer.Headers.end(), headers.begin(), headers.end());
    if (status != 429)
        return answer;
    // Header names are compared without regard to case, so a fault's "RateLimit-Reset" counts as
    // given.
    auto given = [&](const char* name) {
        return std::any_of(headers.begin(), headers.end(),
                           [name](const auto& header) { return strcasecmp(header.first.c_str(), name) == 0; });
    };
    // Fractions are cut off: at 1000.7 seconds now is 1000 and the reset below is 1001.
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::pair<const char*, std::string> limits[] = {{"ratelimit-limit", "3000"},
                                                          {"ratelimit-remaining", "0"},
                                                          {"ratelimit-reset", std::to_string(now.count() + 1)},
                                                          {"ratelimit-policy", "3000;w=300"}};
    // Each header is filled in separately; a fault that sets only the reset keeps its value and
    // gains the other three.
    for (const auto& [name, value] : limits)
        if (!given(name))
            answer.Headers.emplace_back(name, value);
    return answer;
}

} // namespace emulator

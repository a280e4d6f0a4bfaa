/*
 * Translates between the names "v1.1" and "v2" and the upload protocol, and reads the choice from
 * the environment, where an unset or empty variable means v1.1.
 */
#include "wrenpost2/MediaUploadApi.h"

#include <cstdlib>
#include <stdexcept>

namespace wrenpost {

// The match is exact, so "V2" gives no value.
std::optional<TMediaUploadApi> ParseMediaUploadApi(std::string_view text)
{
    if (text == "v1.1")
        return TMediaUploadApi::v1_1;
    if (text == "v2")
        return TMediaUploadApi::v2;
    return std::nullopt;
}

std::string MediaUploadApiName(TMediaUploadApi api)
{
    return api == TMediaUploadApi::v2 ? "v2" : "v1.1";
}

TMediaUploadApi MediaUploadApiFromEnvironment()
{
    const char* value = std::getenv("WRENPOST_MEDIA_API");
    if (!value || !*value)
        return TMediaUploadApi::v1_1;
    if (const auto api = ParseMediaUploadApi(value))
        return *api;
    // A mistyped value throws instead of quietly selecting the default.
    throw std::invalid_argument("WRENPOST_MEDIA_API=\"" + std::string(value) +
                                "\" is not a media upload protocol: use \"v1.1\" or \"v2\"");
}

} // namespace wrenpost

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wrenpost {

// Which media upload protocol a client speaks: the v1.1 endpoint on the upload host, or the v2
// endpoints on the API host that replaced it.
enum class TMediaUploadApi
{
    v1_1,
    v2
};

// "v1.1" or "v2"; nothing for any other text.
std::optional<TMediaUploadApi> ParseMediaUploadApi(std::string_view text);
std::string MediaUploadApiName(TMediaUploadApi api);

// WRENPOST_MEDIA_API; v1.1 when it is unset or empty. Any other value throws
// std::invalid_argument with a message that names the accepted values.
TMediaUploadApi MediaUploadApiFromEnvironment();

} // namespace wrenpost

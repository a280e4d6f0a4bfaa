#pragma once

#include <string>
#include <string_view>

namespace wrenpost {

// The type a picture's own signature tells ("image/png", "image/jpeg", "image/gif",
// "image/webp"); empty for any other bytes, which no network shows as a picture.
std::string PictureTypeOf(std::string_view bytes);

} // namespace wrenpost

#pragma once

// What a picture goes up to the drive as.

#include <string>
#include <string_view>

namespace misskey {

// The name a picture of that type goes up under: the server keeps it as the drive file's name and
// tells the type by its extension where the bytes do not.
std::string DriveFileName(std::string_view type);

} // namespace misskey

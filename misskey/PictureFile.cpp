#include "PictureFile.h"

namespace misskey {

std::string DriveFileName(std::string_view type)
{
    if (type == "image/png")
        return "map.png";
    if (type == "image/jpeg")
        return "map.jpg";
    if (type == "image/gif")
        return "map.gif";
    if (type == "image/webp")
        return "map.webp";
    return "map";
}

} // namespace misskey

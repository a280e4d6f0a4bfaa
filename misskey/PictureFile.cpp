#include "PictureFile.h"

namespace misskey {

std::string SniffedPictureType(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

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

/*
 * Tells a picture's MIME type from its leading signature bytes, giving an empty string for other
 * data.
 */
#include "wrenhttp/PictureType.h"

namespace wrenpost {

std::string PictureTypeOf(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.starts_with("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a"))
        return "image/gif";
    // Bytes 4 to 7 hold the RIFF size and are skipped.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

} // namespace wrenpost

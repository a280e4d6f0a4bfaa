#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace seismoorbridge {

// The image number a record names, as the receiver writes it: field 19 (counted from 0) of an
// early-warning record (type "0" to "4"), field 6 of a strong-motion record (type "5"); "" for
// other records and records without that field.
std::string ImageNumberOf(std::string_view record);

// The record's map picture, UpImages\Img<number>.png in the program's folder.
struct TRecordPicture
{
    std::optional<std::string> Png; // the file's bytes
    std::string Problem;            // why there is none, for one log line; "" for an empty number
};

// A number with a path separator, "..", a drive colon or a control character could lead out of
// UpImages and gives no picture; so does one outside ASCII (the link carries it as ASCII), a
// missing or unreadable file, and a file larger than `maxBytes`. The number itself stays out of
// the problem when it is not safe to print.
TRecordPicture LookUpPicture(const std::filesystem::path& appDir, std::string_view number, std::size_t maxBytes);

} // namespace seismoorbridge

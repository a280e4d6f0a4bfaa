/*
 * Finds the image number in a comma-separated record and loads the picture it names. ImageNumberOf
 * picks the field by the record's first character; LookUpPicture then checks the number before
 * building a path from it. Failures to find or read the file come back as a Problem text instead
 * of an exception, so the record can still go out alone.
 */
#include "RecordPicture.h"

#include "PathText.h"
#include "platform/PrivateFile.h"

#include <algorithm>

namespace seismoorbridge {
namespace {

// Cuts one field and its comma off the front per step: for "5,a,b" and index 1, "a,b" is left and
// "a" is the answer. The last field has no comma after it, and substr then takes the whole rest.
// Too few fields give an empty view.
std::string_view FieldAt(std::string_view record, int index)
{
    for (int i = 0; i < index; ++i) {
        const std::size_t comma = record.find(',');
        if (comma == std::string_view::npos)
            return {};
        record.remove_prefix(comma + 1);
    }
    return record.substr(0, record.find(','));
}

bool LeadsOutOfTheFolder(std::string_view number)
{
    return number.find("..") != std::string_view::npos || std::any_of(number.begin(), number.end(), [](char c) {
               // Plain char may be signed, and a byte such as 0xC3 would then be negative and
               // count as below 0x20.
               const auto byte = static_cast<unsigned char>(c);
               return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7F;
           });
}

bool IsAscii(std::string_view number)
{
    return std::all_of(number.begin(), number.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

std::string ImageNumberOf(std::string_view record)
{
    if (record.empty())
        return {};
    const char type = record.front();
    if (type >= '0' && type <= '4')
        return std::string(FieldAt(record, 19));
    if (type == '5')
        return std::string(FieldAt(record, 6));
    return {};
}

TRecordPicture LookUpPicture(const std::filesystem::path& appDir, std::string_view number, std::size_t maxBytes)
{
    if (number.empty())
        return {};
    // Control characters in the number could break the log line: the number stays out of it.
    if (LeadsOutOfTheFolder(number))
        return {std::nullopt, "the image number holds a path or control character; the record goes without a picture"};
    if (!IsAscii(number))
        return {std::nullopt, "the image number is not plain ASCII; the record goes without a picture"};
    const std::filesystem::path file = appDir / "UpImages" / ("Img" + std::string(number) + ".png");
    std::error_code unknown;
    // For a missing file this sets the error and returns the largest value, so the size counts
    // only without an error; the read below then reports the file.
    const std::uintmax_t size = std::filesystem::file_size(file, unknown);
    // Looked at before reading, so that a huge file is never read whole.
    if (!unknown && size > maxBytes)
        return {std::nullopt, "the picture " + PathText(file) + " is larger than the link's " +
                                  std::to_string(maxBytes) + " bytes; the record goes without it"};
    try {
        std::optional<std::string> bytes = platform::ReadWholeFile(file);
        if (!bytes)
            return {std::nullopt, "no picture " + PathText(file) + "; the record goes without it"};
        // Checked again because the file may have grown since its size was asked.
        if (bytes->size() > maxBytes)
            return {std::nullopt, "the picture " + PathText(file) + " is larger than the link's " +
                                      std::to_string(maxBytes) + " bytes; the record goes without it"};
        return {std::move(bytes), {}};
    } catch (const std::exception& e) {
        return {std::nullopt,
                "cannot read the picture " + PathText(file) + ": " + e.what() + "; the record goes without it"};
    }
}

} // namespace seismoorbridge

/*
 * Keeps a list mark in a small file, so that a later run can read back the position and text an
 * earlier one saved.
 */
#include "ListMark.h"

#include "platform/PrivateFile.h"

#include <charconv>

namespace seismoorbridge {

std::optional<TListMark> LoadListMark(const std::filesystem::path& file) noexcept
{
    try {
        const std::optional<std::string> bytes = platform::ReadWholeFile(file);
        if (!bytes)
            return std::nullopt;
        const std::size_t end = bytes->find('\n');
        if (end == std::string::npos)
            return std::nullopt;
        int position = 0;
        const auto [stop, error] = std::from_chars(bytes->data(), bytes->data() + end, position);
        // The whole first line must be a number above 0: "12" passes, "12x" and "0" do not. The
        // text may itself hold line breaks, since only the first one splits the file.
        if (error != std::errc() || stop != bytes->data() + end || position <= 0)
            return std::nullopt;
        return TListMark{position, bytes->substr(end + 1)};
    } catch (...) {
        return std::nullopt;
    }
}

void SaveListMark(const std::filesystem::path& file, const TListMark& mark)
{
    platform::WritePrivateFile(file, std::to_string(mark.Position) + "\n" + mark.LastText);
}

} // namespace seismoorbridge

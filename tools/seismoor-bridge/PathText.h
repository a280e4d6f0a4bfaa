#pragma once

#include <filesystem>
#include <string>

namespace seismoorbridge {

// A path as UTF-8 for the log: the system's narrow form could not hold every name.
inline std::string PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace seismoorbridge

#pragma once

#include <filesystem>
#include <string_view>

namespace platform {

// Appends bytes to a file while shutting other writers out; a file that another writer holds at
// that moment is left alone. Returns whether the bytes were written. Never throws.
bool AppendExclusive(const std::filesystem::path& path, std::string_view bytes) noexcept;

} // namespace platform

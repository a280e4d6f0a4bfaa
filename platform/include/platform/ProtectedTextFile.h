#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// A UTF-8 text kept protected in a private file, with a byte-order mark inside the protection.
// Reading accepts a protected file or a plain one written earlier (with or without the mark).
// nullopt when the file does not exist; throws on failures.
std::optional<std::string> ReadProtectedText(const std::filesystem::path& path);
void WriteProtectedText(const std::filesystem::path& path, const std::string& text);

} // namespace platform

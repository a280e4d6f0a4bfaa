#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `bytes` in a file readable by the current user only from the moment it
// exists. The old content stays intact until the new one is complete. Throws std::runtime_error.
void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Appends `bytes` to `path`, made readable by the current user only when it is created. Written,
// they outlive the program; with `sync`, the call returns only once they are on the disk, so that
// they outlive a power cut too. Throws std::runtime_error.
void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync = true);

// The whole file; nullopt when it does not exist. Throws std::runtime_error on other failures.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

} // namespace platform

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Replaces `path` with `bytes` in a file readable by the current user only from the moment it
// exists. The old content stays intact until the new one is complete. With `sync`, the call
// returns only once the new content and its name are on the disk; without, readers see it at once
// and SyncFile and SyncFolder make it outlive a power cut later. Throws std::runtime_error.
void WritePrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync = true);

// Appends `bytes` to `path`, made readable by the current user only when it is created. Written,
// they outlive the program; with `sync`, the call returns only once they are on the disk, so that
// they outlive a power cut too. Throws std::runtime_error.
void AppendPrivateFile(const std::filesystem::path& path, std::string_view bytes, bool sync = true);

// What was written to `path`, by whichever writer, on the disk. Throws std::runtime_error.
void SyncFile(const std::filesystem::path& path);

// The names made, replaced or renamed in `folder`, on the disk. Throws std::runtime_error.
void SyncFolder(const std::filesystem::path& folder);

// The whole file; nullopt when it does not exist. Throws std::runtime_error on other failures.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

} // namespace platform

#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace platform {

// The run-time folder is not safe to use (wrong owner, loose mode, not a folder).
class EUnsafeRunDir : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// POSIX only (Windows uses named kernel objects instead).
// The per-user folder for sockets and lock files: $XDG_RUNTIME_DIR, else /tmp/PREFIX-UID with the
// prefix the program names itself by. Throws EUnsafeRunDir when the fallback folder cannot be
// trusted, or for a prefix that is empty or holds a slash.
std::filesystem::path RunDir(const std::string& fallbackPrefix);

// Makes `folder` with mode 0700 when missing; refuses one that is a link, not a folder,
// owned by another user, or open to group or others. Answers `folder`.
std::filesystem::path EnsurePrivateFolder(const std::filesystem::path& folder);

} // namespace platform

#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace seismoorbridge {

class EBridgeKeyError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// seismoor-bridge.key: the link's key as 64 hex digits, protected for the current user with the
// system's data protection (platform::ProtectData) in a file only this user can read.

// Stores the key `typed` gives (64 hex digits, blanks and a line end around them allowed).
// Throws EBridgeKeyError for anything else, or when the file cannot be written; the message never
// holds what was typed.
void StoreBridgeKey(const std::filesystem::path& file, std::string_view typed);

// The 32 key bytes. Throws EBridgeKeyError when there is no file, it cannot be opened (another
// user's, damaged) or it holds no key.
std::string LoadBridgeKey(const std::filesystem::path& file);

} // namespace seismoorbridge

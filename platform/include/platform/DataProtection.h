#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// Protection of secrets at rest for the current user. On Windows the system's per-user data
// protection; elsewhere AES-256-GCM under a random per-user key file.
class EDataProtectionError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Bytes only the current user can turn back. Throws EDataProtectionError.
std::string ProtectData(std::string_view plain);

// The plain bytes of a protected blob; nullopt when the data is not a protected blob at all
// (so files written in clear by earlier versions are still read). Throws EDataProtectionError
// when it is one but cannot be opened (damaged, or protected under another key).
std::optional<std::string> UnprotectData(std::string_view data);

} // namespace platform

#pragma once

// HMAC-SHA256 through the system's own crypto: OpenSSL's libcrypto on POSIX, CNG (BCrypt) on
// Windows. Nothing of the hash is written here.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

namespace platform {

inline constexpr std::size_t HmacSha256Size = 32;
using THmacSha256 = std::array<unsigned char, HmacSha256Size>;

// The tag of `data` under `key` (any length). Throws std::runtime_error when the system's crypto
// fails, which it does not for valid input.
THmacSha256 HmacSha256(std::string_view key, std::string_view data);
// The tag of the parts taken one after the other, as if joined: a large message need not be
// copied behind a short prefix.
THmacSha256 HmacSha256(std::string_view key, std::initializer_list<std::string_view> parts);

// Whether the two byte runs are equal, in a time that depends on their length only, so that a
// tag compared against cannot be found byte by byte. Runs of different lengths are unequal.
bool ConstantTimeEqual(std::span<const unsigned char> a, std::span<const unsigned char> b);

} // namespace platform

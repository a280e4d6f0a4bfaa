#pragma once

// Big-endian integers of the bridge link, appended to and read from byte strings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tremlark::big_endian {

template <typename T> void Append(std::string& out, T value)
{
    for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((static_cast<std::uint64_t>(value) >> shift) & 0xFF));
}

// The integer at `offset`; the caller has checked that the bytes are there.
template <typename T> T Read(std::string_view bytes, std::size_t offset)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return static_cast<T>(value);
}

} // namespace tremlark::big_endian

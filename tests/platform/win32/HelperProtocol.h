#pragma once

// What the helper process answers through its exit code.
namespace helper {
inline constexpr unsigned long Done = 0;
inline constexpr unsigned long Usage = 2;
inline constexpr unsigned long Refused = 3;
inline constexpr unsigned long Failed = 4;
} // namespace helper

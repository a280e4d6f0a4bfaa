#pragma once

// The window messages the receiver sends to Tremlark's main window, WM_USER + 62 to
// WM_USER + 68 (on POSIX the same numbers as lines on the peer socket).

#include <cstdint>

namespace tremlark::peer_message {

inline constexpr std::uint32_t Show = 0x043E;     // open the settings window
inline constexpr std::uint32_t Data = 0x043F;     // new records in the shared block
inline constexpr std::uint32_t Close = 0x0440;    // end the program
inline constexpr std::uint32_t AreaCode = 0x0441; // WParam: the receiver's area code, taken below 1000
// 0x0442 is in the range but means nothing.
inline constexpr std::uint32_t FatInit = 0x0443;    // the receiver emptied the shared block
inline constexpr std::uint32_t Conditions = 0x0444; // WParam, LParam: the receiver's popup conditions

inline constexpr std::uint32_t First = Show;
inline constexpr std::uint32_t Last = Conditions;

} // namespace tremlark::peer_message

#pragma once

#include <cstdint>

namespace peersample {

struct TSample
{
    std::uint32_t Msg;
    std::uint64_t WParam;
    std::uint64_t LParam;
};

// Each peer message the receiver may send, WM_USER + 62 to WM_USER + 68, with the parameters the
// receiver puts in (the unused 0x0442 too, which the listener hands on like the others).
inline constexpr TSample Messages[] = {
    {0x043E, 0, 0},
    {0x043F, 0, 0},
    {0x0440, 0, 0},
    {0x0441, 999, 0},
    {0x0442, 0xFFFFFFFFull, 0x123456789ABCDEF0ull},
    {0x0443, 0, 0},
    {0x0444, (7u << 16) | 10u, 5},
};

} // namespace peersample

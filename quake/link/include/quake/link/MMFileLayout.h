#pragma once

// The layout of the shared block the receiver hands its records over in: a 260-byte table
// followed by up to 31 UTF-16LE texts packed one after the other. Plain C++, no Qt, so the
// Windows build can check that its mappings carry the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tremlark {

inline constexpr char MMFileName[] = "0E176120-2693-5757-CF1B-71625D967107";
inline constexpr char MMFileTestName[] = "4A1D27EA-E2E1-9A02-E296-BEF120CBD0B1";
inline constexpr int MMFileSize = 32768;
inline constexpr int MMFileFatSize = 260;
inline constexpr int MMFileMaxCount = 31;

// The table at the start of the block; in the block every field is 32-bit little-endian.
struct TMMF_FAT
{
    std::int32_t Count = 0;
    std::int32_t StartAdr[32] = {};
    std::int32_t Size[32] = {};
};
static_assert(sizeof(TMMF_FAT) == MMFileFatSize);

// How a block is read and written, on plain memory: the list works on mapped views, the fuzzer
// on buffers. Nothing here reads or writes outside `block`, whatever the table holds.
namespace mmf_layout {
// The table of an emptied list: Count 0, StartAdr[0] 260, everything else 0.
TMMF_FAT EmptyFat();
// The table from the first 260 bytes; all zero when the block is shorter.
TMMF_FAT ReadFat(std::span<const std::byte> block);
void WriteFat(const TMMF_FAT& fat, std::span<std::byte> block);
// The table's count, held to 0..31 so a garbage table cannot make a reader loop for ever.
int CountOf(const TMMF_FAT& fat);
// Text `index` as the table places it; empty when the entry points outside the block or
// has a negative offset or size. Of an odd size the last byte is ignored.
std::u16string TextAt(const TMMF_FAT& fat, int index, std::span<const std::byte> block);
// Appends `text` behind the texts `fat` counts: the text first, then the table that counts it,
// into `block` (the whole block). False, with the block untouched, for an empty text, a full
// table, or a text that does not fit.
bool AppendText(TMMF_FAT& fat, std::u16string_view text, std::span<std::byte> block);
} // namespace mmf_layout

} // namespace tremlark

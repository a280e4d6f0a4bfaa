/*
 * Reads and writes the shared block's table and texts byte by byte, so the result depends neither
 * on the machine's byte order nor on alignment. Callers work on a TMMF_FAT copy: ReadFat fetches
 * it, CountOf and TextAt interpret it, and AppendText updates it and writes it back. Offsets in
 * the table count bytes from the start of the block, not from the end of the table.
 */
#include "quake/link/MMFileLayout.h"

#include <algorithm>
#include <atomic>

namespace tremlark::mmf_layout {
namespace {

constexpr int FatEntries = 32;

std::int32_t Int32At(const std::byte* p)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | std::to_integer<std::uint32_t>(p[i]);
    return static_cast<std::int32_t>(value);
}

void PutInt32(std::int32_t value, std::byte* p)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::byte>((bits >> (8 * i)) & 0xFF);
}

} // namespace

TMMF_FAT EmptyFat()
{
    TMMF_FAT fat;
    fat.StartAdr[0] = MMFileFatSize;
    return fat;
}

TMMF_FAT ReadFat(std::span<const std::byte> block)
{
    TMMF_FAT fat;
    if (block.size() < static_cast<std::size_t>(MMFileFatSize))
        return fat;
    const std::byte* p = block.data();
    fat.Count = Int32At(p);
    for (int i = 0; i < FatEntries; ++i) {
        fat.StartAdr[i] = Int32At(p + 4 + 4 * i);
        // The sizes follow all 32 start addresses, so they begin at 4 + 128 = 132 and end at 260.
        fat.Size[i] = Int32At(p + 4 + 4 * FatEntries + 4 * i);
    }
    return fat;
}

void WriteFat(const TMMF_FAT& fat, std::span<std::byte> block)
{
    if (block.size() < static_cast<std::size_t>(MMFileFatSize))
        return;
    std::byte* p = block.data();
    PutInt32(fat.Count, p);
    for (int i = 0; i < FatEntries; ++i) {
        PutInt32(fat.StartAdr[i], p + 4 + 4 * i);
        PutInt32(fat.Size[i], p + 4 + 4 * FatEntries + 4 * i);
    }
}

int CountOf(const TMMF_FAT& fat)
{
    return std::clamp(fat.Count, 0, MMFileMaxCount);
}

std::u16string TextAt(const TMMF_FAT& fat, int index, std::span<const std::byte> block)
{
    if (index < 0 || index >= FatEntries)
        return {};
    const std::int64_t start = fat.StartAdr[index];
    const std::int64_t size = fat.Size[index];
    // Start and size are widened to 64 bits first, so two large table values cannot overflow in
    // the sum and slip past the bound.
    if (start < 0 || size < 0 || start + size > static_cast<std::int64_t>(block.size()))
        return {};
    std::u16string text(static_cast<std::size_t>(size / 2), u'\0');
    const std::byte* p = block.data() + start;
    for (char16_t& unit : text) {
        unit = static_cast<char16_t>(std::to_integer<unsigned>(p[0]) | (std::to_integer<unsigned>(p[1]) << 8));
        p += 2;
    }
    return text;
}

bool AppendText(TMMF_FAT& fat, std::u16string_view text, std::span<std::byte> block)
{
    // The table may have been reread from the block, so its entries are checked too.
    if (text.empty() || fat.Count < 0 || fat.Count >= MMFileMaxCount)
        return false;
    // A table read from a zeroed block has 0 here; the first text must start behind the table, at
    // 260.
    fat.StartAdr[0] = MMFileFatSize;
    const std::int64_t start = fat.StartAdr[fat.Count];
    const std::int64_t bytes = 2 * static_cast<std::int64_t>(text.size());
    // Passing this also proves that the block holds the whole table, so WriteFat below does not
    // return early.
    if (start < MMFileFatSize || start + bytes > static_cast<std::int64_t>(block.size()))
        return false;

    std::byte* p = block.data() + start;
    for (const char16_t unit : text) {
        p[0] = static_cast<std::byte>(unit & 0xFF);
        p[1] = static_cast<std::byte>(unit >> 8);
        p += 2;
    }
    fat.Size[fat.Count] = static_cast<std::int32_t>(bytes);
    // Prepares the start of the next text: 5 characters in an empty list take 260 to 269, and the
    // next start is 270. The 31st text has no successor, so none is written for it.
    if (fat.Count < MMFileMaxCount - 1)
        fat.StartAdr[fat.Count + 1] = static_cast<std::int32_t>(start + bytes);
    ++fat.Count;
    // The text is in the block before the table that counts it.
    std::atomic_thread_fence(std::memory_order_release);
    WriteFat(fat, block);
    return true;
}

} // namespace tremlark::mmf_layout

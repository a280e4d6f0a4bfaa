// Reads every entry of an arbitrary block the way the reading side does: the block is exactly
// 32,768 bytes on the heap, so any read past it is caught by AddressSanitizer.
#include "quake/MemoryMappedFileUnit.h"

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::byte> block(tremlark::MMFileSize);
    std::memcpy(block.data(), data, std::min(size, block.size()));
    const std::span<const std::byte> view(block.data(), block.size());

    const tremlark::TMMF_FAT fat = tremlark::mmf_layout::ReadFat(view);
    const int count = tremlark::mmf_layout::CountOf(fat);
    if (count < 0 || count > tremlark::MMFileMaxCount)
        __builtin_trap();
    for (int index = -2; index <= 33; ++index) {
        const std::u16string text = tremlark::mmf_layout::TextAt(fat, index, view);
        if (text.empty())
            continue;
        // Whatever came back must lie wholly inside the block.
        if (index < 0 || index > 31 || fat.StartAdr[index] < 0 ||
            static_cast<qint64>(fat.StartAdr[index]) + 2 * static_cast<qint64>(text.size()) > tremlark::MMFileSize)
            __builtin_trap();
    }
    return 0;
}

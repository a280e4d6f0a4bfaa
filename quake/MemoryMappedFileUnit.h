#pragma once

// The list of record texts the receiver hands over in a named shared-memory block: a 260-byte
// table followed by up to 31 UTF-16LE texts packed one after the other.

#include "SharedMemory.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>
#include <span>

namespace tremlark {

inline constexpr char MMFileName[] = "0E176120-2693-5757-CF1B-71625D967107";
inline constexpr char MMFileTestName[] = "4A1D27EA-E2E1-9A02-E296-BEF120CBD0B1";
inline constexpr int MMFileSize = 32768;
inline constexpr int MMFileFatSize = 260;
inline constexpr int MMFileMaxCount = 31;

// The table at the start of the block; in the block every field is 32-bit little-endian.
struct TMMF_FAT
{
    qint32 Count = 0;
    qint32 StartAdr[32] = {};
    qint32 Size[32] = {};
};
static_assert(sizeof(TMMF_FAT) == MMFileFatSize);

// How a block is read, on plain memory: the list works on mapped views, the fuzzer on buffers.
// Nothing here reads outside `block`, whatever the table holds.
namespace MMFLayout {
// The table from the first 260 bytes; all zero when the block is shorter.
TMMF_FAT ReadFat(std::span<const std::byte> block);
void WriteFat(const TMMF_FAT& fat, std::span<std::byte> block);
// The table's count, held to 0..31 so a garbage table cannot make a reader loop for ever.
int CountOf(const TMMF_FAT& fat);
// Text `index` as the table places it; empty when the entry points outside the block or
// has a negative offset or size. Of an odd size the last byte is ignored.
QString TextAt(const TMMF_FAT& fat, int index, std::span<const std::byte> block);
} // namespace MMFLayout

class TMMFileStringList
{
public:
    // Server or Test: the writing side, which creates the block (on the test name when Test);
    // neither: the reading side, which opens the normal block read-only and never creates it.
    TMMFileStringList(bool Server, bool Test);
    ~TMMFileStringList() = default;
    TMMFileStringList(const TMMFileStringList&) = delete;
    TMMFileStringList& operator=(const TMMFileStringList&) = delete;

    // Appends one text on the writing side. False when nothing was stored: reading side,
    // disabled, empty text, 31 texts already, or a text that does not fit in the block.
    bool Add(const QString& Text);
    void Clear();
    // Rereads the table from the block.
    void Init();
    QString GetString(int Index);
    QString Items(int Index) { return GetString(Index); }
    int Count();
    bool Enabled() const { return FEnabled; }

protected:
    // A block under another name, so that tests running side by side never share one.
    TMMFileStringList(bool Writer, const QString& Name);

private:
    void MapFile(const QString& Name);
    void LoadFat();
    void SaveFat();
    bool Writer() const { return FServer || FTest; }

    platform::SharedMemory FMMF_Handle;
    TMMF_FAT Fat;
    int FSize = MMFileSize;
    bool FEnabled = false;
    bool FServer = false;
    bool FTest = false;
};

} // namespace tremlark

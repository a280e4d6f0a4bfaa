#pragma once

// The list of record texts the receiver hands over in a named shared-memory block: a 260-byte
// table followed by up to 31 UTF-16LE texts packed one after the other.

#include "platform/SharedMemory.h"
#include "quake/link/MMFileLayout.h"

#include <QString>

namespace tremlark {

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
    // Whether the block was there to open (the writing side makes it).
    bool BlockOpen() const { return FMMF_Handle.IsOpen(); }
    // Whether the block's name now names another block than the one read (a receiver that
    // restarted made it anew), or none.
    bool BlockMadeAnew() const { return FMMF_Handle.NameNowNamesAnother(FName.toStdString()); }

protected:
    // A block under another name, so that tests running side by side never share one.
    TMMFileStringList(bool Writer, const QString& Name);

private:
    void MapFile(const QString& Name);
    void LoadFat();
    void SaveFat();
    bool Writer() const { return FServer || FTest; }

    platform::TSharedMemory FMMF_Handle;
    QString FName;
    TMMF_FAT Fat;
    int FSize = MMFileSize;
    bool FEnabled = false;
    bool FServer = false;
    bool FTest = false;
};

} // namespace tremlark

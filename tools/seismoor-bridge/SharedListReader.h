#pragma once

#include "platform/SharedMemory.h"

#include <string>
#include <vector>

namespace seismoorbridge {

// Reads the receiver's shared list (quake/link/MMFileLayout.h) from a mark, as Tremlark does:
// each call gives the texts added since the last one, in UTF-8. The block is opened on the first
// read and kept open.
class TSharedListReader
{
public:
    explicit TSharedListReader(std::string blockName);

    struct TNewTexts
    {
        std::vector<std::string> Texts; // empty ones left out
        // Why the list was read from its first text again ("" when it was not): it holds fewer
        // texts than the mark, or its text before the mark is another than the one read there.
        std::string StartedAgain;
    };
    // Throws std::runtime_error when the block is not there.
    TNewTexts ReadNew();
    // The receiver emptied its list (its fatinit): the next read starts from its first text.
    void StartAgain();

private:
    std::string FBlockName;
    platform::TSharedMemory FBlock;
    int FMark = 0;
    std::u16string FLastRead; // the text before the mark
};

} // namespace seismoorbridge

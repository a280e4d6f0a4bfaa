#pragma once

#include "ListMark.h"
#include "platform/SharedMemory.h"

#include <optional>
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
        std::vector<TListMark> Places;  // for each text, the list's mark once it is taken
        // Why the list was read from its first text again ("" when it was not): it holds fewer
        // texts than the mark, or its text before the mark is another than the one read there.
        std::string StartedAgain;
        // The mark of an earlier run the reading went on after (0 when none).
        int Resumed = 0;
    };
    // Throws std::runtime_error when the block is not there.
    TNewTexts ReadNew();
    // The receiver emptied its list (its fatinit): the next read starts from its first text.
    void StartAgain();
    // What an earlier run took: the first read goes on after it when the list still holds its
    // last text there, and starts from the list's first text otherwise.
    void ResumeAfter(const TListMark& mark);

private:
    std::string FBlockName;
    platform::TSharedMemory FBlock;
    int FMark = 0;
    std::u16string FLastRead; // the text before the mark
    std::optional<TListMark> FResume;
};

} // namespace seismoorbridge

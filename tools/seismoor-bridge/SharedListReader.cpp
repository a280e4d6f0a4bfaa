/*
 * Reads the shared list onward from FMark, the number of texts already passed, with FLastRead
 * holding the text just before it. ReadNew first settles a pending resume, then checks that the
 * list still matches the mark, and only then collects new texts. The mark and FLastRead must
 * change together, or the next call takes the list for a new one.
 */
#include "SharedListReader.h"

#include "Utf8Text.h"
#include "quake/link/MMFileLayout.h"

#include <span>
#include <stdexcept>

namespace seismoorbridge {

TSharedListReader::TSharedListReader(std::string blockName) : FBlockName(std::move(blockName))
{}

void TSharedListReader::StartAgain()
{
    FMark = 0;
    FLastRead.clear();
    FResume.reset();
}

void TSharedListReader::ResumeAfter(const TListMark& mark)
{
    FResume = mark;
}

TSharedListReader::TNewTexts TSharedListReader::ReadNew()
{
    if (!FBlock.IsOpen()) {
        FBlock = platform::TSharedMemory::OpenReadOnly(FBlockName);
        if (!FBlock.IsOpen())
            throw std::runtime_error("cannot open the receiver's list " + FBlockName + ": " +
                                     (FBlock.Refusal().empty() ? std::string("no such block") : FBlock.Refusal()));
    }
    const platform::TSharedMemoryView view = FBlock.MapView(tremlark::MMFileSize, platform::TViewAccess::Read);
    if (!view)
        throw std::runtime_error("cannot map the receiver's list " + FBlockName);
    const std::span<const std::byte> block(view.Data(), view.Size());
    const tremlark::TMMF_FAT fat = tremlark::mmf_layout::ReadFat(block);
    const int count = tremlark::mmf_layout::CountOf(fat);

    TNewTexts result;
    if (FResume) {
        const TListMark mark = *FResume;
        // Used up only once the block is mapped, so a failed open leaves the resume for the next
        // call.
        FResume.reset();
        // Position counts from 1 and TextAt from 0; it must be at least 1, as LoadListMark
        // ensures.
        if (mark.Position <= count &&
            Utf16ToUtf8(tremlark::mmf_layout::TextAt(fat, mark.Position - 1, block)) == mark.LastText) {
            FMark = mark.Position;
            FLastRead = tremlark::mmf_layout::TextAt(fat, mark.Position - 1, block);
            result.Resumed = mark.Position;
        }
    }
    if (FMark > count)
        result.StartedAgain =
            "it holds " + std::to_string(count) + " texts, fewer than the " + std::to_string(FMark) + " read";
    else if (FMark > 0 && tremlark::mmf_layout::TextAt(fat, FMark - 1, block) != FLastRead)
        result.StartedAgain = "its text " + std::to_string(FMark) + " is no longer the one read";
    if (!result.StartedAgain.empty())
        StartAgain();
    for (; FMark < count; ++FMark) {
        FLastRead = tremlark::mmf_layout::TextAt(fat, FMark, block);
        // Empty texts still move the mark: "a", "", "b" give the places 1 and 3.
        if (FLastRead.empty())
            continue;
        result.Texts.push_back(Utf16ToUtf8(FLastRead));
        result.Places.push_back({FMark + 1, result.Texts.back()});
    }
    return result;
}

} // namespace seismoorbridge

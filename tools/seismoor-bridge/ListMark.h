#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace seismoorbridge {

// How far the engine has taken the receiver's list: the number of texts and the last of them.
// The receiver's list outlives the bridge, so a bridge started again goes on after the texts
// whose records the engine acknowledged, as Tremlark goes on after the ones its journal took; a
// list that no longer ends there at that place is a new one, read from its start.
struct TListMark
{
    int Position = 0;     // texts taken, counted from the list's start
    std::string LastText; // the last of them, in UTF-8
};

// seismoor-bridge.mark: the position on the first line, the text after it. Nothing when the file
// is missing or not a mark; never throws.
std::optional<TListMark> LoadListMark(const std::filesystem::path& file) noexcept;
// Replaces the file wholly. Throws std::runtime_error.
void SaveListMark(const std::filesystem::path& file, const TListMark& mark);

} // namespace seismoorbridge

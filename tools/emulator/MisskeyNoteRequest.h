#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace emulator {

// The note notes/create is asked for, or why its parameters are invalid.
struct TNoteDraft
{
    std::optional<std::string> Text;
    std::vector<std::string> FileIds;
    std::string Visibility = "public";
    std::string ReplyId; // empty: not a reply
    std::optional<std::string> Cw;
    bool LocalOnly = false;
    std::string Fault; // empty when the parameters are valid
};

// The server's parameter checks; the text is measured in code points.
TNoteDraft ReadNoteParams(const nlohmann::json& params, std::size_t maxTextLength);

} // namespace emulator

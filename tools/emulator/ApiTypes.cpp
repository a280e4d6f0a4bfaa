/*
 * Parses a comma-separated list of processing steps, each a state with an optional ":seconds"
 * after it. One bad step refuses the whole list, while empty text gives an empty list.
 */
#include "emulator/ApiTypes.h"

#include <array>
#include <charconv>

namespace emulator {
namespace {

constexpr std::array<std::string_view, 4> KnownStates = {"pending", "in_progress", "succeeded", "failed"};

std::optional<TProcessingStep> ParseStep(std::string_view text)
{
    // Without a colon, find gives npos and substr takes the whole text as the state.
    const std::size_t colon = text.find(':');
    TProcessingStep step;
    step.State = std::string(text.substr(0, colon));
    bool known = false;
    for (std::string_view state : KnownStates)
        known = known || step.State == state;
    if (!known)
        return std::nullopt;
    if (colon != std::string_view::npos) {
        const std::string_view number = text.substr(colon + 1);
        int seconds = -1;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), seconds);
        // The end check refuses trailing characters: "pending:5" gives 5 seconds, while
        // "pending:5s", "pending:" and "pending:-1" are refused.
        if (number.empty() || error != std::errc() || end != number.data() + number.size() || seconds < 0)
            return std::nullopt;
        step.CheckAfterSecs = seconds;
    }
    return step;
}

} // namespace

std::optional<std::vector<TProcessingStep>> ParseProcessingSteps(std::string_view text)
{
    std::vector<TProcessingStep> steps;
    if (text.empty())
        return steps;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        auto step = ParseStep(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (!step)
            return std::nullopt;
        steps.push_back(std::move(*step));
        if (comma == std::string_view::npos)
            return steps;
        // After a trailing comma the next step is empty text, which is no known state, so
        // "failed," is refused.
        start = comma + 1;
    }
}

} // namespace emulator

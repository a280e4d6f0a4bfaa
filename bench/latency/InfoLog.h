#pragma once

// Tremlark's information log read back: the lines a run wrote, and the steps of each post.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace latencybench {

// Lines of the file that hold `needle` (none when the file is missing).
std::size_t CountLines(const std::filesystem::path& file, const std::string& needle);

// The parts of each X post that Tremlark writes to its information log ("Posted N ms after the
// record came off the shared list (queued, composed, map upload, post)"), named for printing.
extern const std::vector<const char*> StepNames;

// The steps of the first `count` X posts, one vector per step name.
std::vector<std::vector<double>> PostSteps(const std::filesystem::path& log, int count);

} // namespace latencybench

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

// The program's own work before a network's first request of each post, as each network writes it
// ("Local work before X's first request N ms (list read N ms, journal N ms, composed N ms, handed
// over N ms, on its thread N ms)"), named for printing; the whole first.
extern const std::vector<const char*> LocalStepNames;

// The steps of that network's posts from the `from`-th (counting from 0) on, at most `count` of
// them, one vector per step name.
std::vector<std::vector<double>> LocalSteps(const std::filesystem::path& log, const std::string& network,
                                            std::size_t from, std::size_t count);

} // namespace latencybench

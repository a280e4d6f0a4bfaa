#pragma once

#include "emulator/Emulator.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace latencybench {

// A scratch tree for one benchmark: Tremlark's program folder, a private home, data and runtime
// folder, made this process's own (and so its children's) through the environment.
struct TScratchTree
{
    std::filesystem::path Root, App, Run;
};
std::optional<TScratchTree> MakeScratchTree();

// Both credential sets through the library's own flows, saved where Tremlark reads them.
bool AuthorizeInto(emulator::TEmulator& server, const emulator::TOAuthSettings& app,
                   const std::filesystem::path& folder);

// Starts Tremlark from the tree's program folder with the current environment; returns once it
// listens for the receiver (or after 10 s). 0 when it could not be started.
pid_t StartTremlark(const TScratchTree& tree);

// Waits up to `seconds` for it to end, then kills it.
void AwaitEnd(pid_t tremlark, int seconds);

} // namespace latencybench

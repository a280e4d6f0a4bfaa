#pragma once

#include "platform/PeerMessageSender.h"
#include "quake/MemoryMappedFileUnit.h"

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>

namespace seismoorsim {

// Plays the receiver from a script: each command line fills the shared block, sends a peer
// message or writes a map picture. Problems go to `errors` and the script goes on.
class TSeismoorSim
{
public:
    TSeismoorSim(tremlark::TMMFileStringList& list, platform::TPeerMessageSender& sender, std::filesystem::path appDir,
                 std::ostream& errors);

    // Runs every line until the input ends.
    void Run(std::istream& input);
    // Runs one command line (a trailing CR is ignored, as is an empty line).
    void Execute(std::string line);

private:
    void AddRecord(const std::string& record);
    void Send(const std::string& command, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam);
    void Fail(const std::string& command, const std::string& problem);

    tremlark::TMMFileStringList& FList;
    platform::TPeerMessageSender& FSender;
    std::filesystem::path FAppDir;
    std::ostream& FErrors;
};

} // namespace seismoorsim

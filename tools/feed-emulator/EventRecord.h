#pragma once

// The record file: one JSON object a line for every request and connection event, written as it
// happens so that a script can wait for a line.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace feedemulator {

class TEventRecord
{
public:
    // Appends to file from now on; an empty path records nothing. Throws std::runtime_error when the
    // file cannot be opened.
    void Open(const std::filesystem::path& file);
    // Adds "time_ms" and writes the line; a failed write is logged, never thrown.
    void Write(nlohmann::ordered_json event);

private:
    std::mutex FMutex;
    std::ofstream FOut;
};

} // namespace feedemulator

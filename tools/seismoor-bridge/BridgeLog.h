#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace seismoorbridge {

// The bridge's log: each line, with the local time, a level, the place and the message, goes to
// standard error and to the log file beside the program. Any thread may write; a line is never
// torn. Writing never throws: the log is the last place to report to.
class TBridgeLog
{
public:
    // Without a file, standard error alone (the key command, a refused second start).
    explicit TBridgeLog(const std::filesystem::path& file = {});

    void Info(const std::string& place, const std::string& message) noexcept;
    void Error(const std::string& place, const std::string& message) noexcept;

private:
    void Write(const char* level, const std::string& place, const std::string& message) noexcept;

    std::mutex FLock;
    std::ofstream FFile;
};

} // namespace seismoorbridge

#pragma once

// A program folder of its own for one test, with seismoor-bridge.exe copied in (it reads its
// settings and key beside itself), and the bridge run from it as another process.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bridgetest {

class TBridgeRun;

class TBridgeFolder
{
public:
    TBridgeFolder();  // a fresh folder under the temporary one, holding the program
    ~TBridgeFolder(); // removes it
    TBridgeFolder(const TBridgeFolder&) = delete;
    TBridgeFolder& operator=(const TBridgeFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    void WriteSettings(const std::string& text) const; // seismoor-bridge.ini
    void WriteSettingsForPort(unsigned port) const;    // [Link] Engine=127.0.0.1:PORT
    void StoreKey(const std::string& key) const;       // 32 bytes, as --key - stores them
    std::string Log() const;                           // seismoor-bridge.log so far
    // How many lines of the log hold `text`.
    std::size_t LogLines(const std::string& text) const;
    // Waits (deadline 60 s) until at least `count` lines of the log hold `text`.
    bool WaitForLog(const std::string& text, std::size_t count = 1) const;

private:
    std::filesystem::path FPath;
};

// One run of the bridge: its exit code, standard output and standard error (files in the
// folder). Killed when the object goes while it still runs.
class TBridgeRun
{
public:
    // The program of `folder` with `arguments`, `input` on its standard input, the shared block
    // named `blockName` (TREMLARK_SHARED_BLOCK).
    TBridgeRun(const TBridgeFolder& folder, const std::vector<std::string>& arguments, const std::string& blockName,
               const std::string& input = {});
    ~TBridgeRun();
    TBridgeRun(const TBridgeRun&) = delete;
    TBridgeRun& operator=(const TBridgeRun&) = delete;

    // The exit code once ended; nothing when it still runs after the deadline.
    std::optional<DWORD> Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    std::string Output() const;
    std::string Errors() const;

private:
    PROCESS_INFORMATION FInfo{};
    std::filesystem::path FOutput;
    std::filesystem::path FErrors;
};

// The text of a file, "" when it does not exist.
std::string FileText(const std::filesystem::path& path);

} // namespace bridgetest

#pragma once

#include <filesystem>
#include <istream>

namespace seismoorbridge {

// What the program ends with.
namespace exit_code {
inline constexpr int Done = 0;
inline constexpr int Failed = 1;      // the window or the link could not be made
inline constexpr int Usage = 2;       // a wrong command line, no key, a refused key or settings
inline constexpr int AlreadyRuns = 3; // Tremlark or another bridge holds the single-instance mutex
} // namespace exit_code

inline constexpr char SettingsFileName[] = "seismoor-bridge.ini";
inline constexpr char KeyFileName[] = "seismoor-bridge.key";
inline constexpr char LogFileName[] = "seismoor-bridge.log";
inline constexpr char MarkFileName[] = "seismoor-bridge.mark";

// The folder of the running program: settings, key, log and UpImages are beside it.
std::filesystem::path ProgramFolder();

// --key -: the key from `input`, stored protected in the key file.
int StoreKey(const std::filesystem::path& appDir, std::istream& input);

// Stands in for Tremlark before the receiver and forwards it to the engine until the receiver
// closes it (or Ctrl+C), then ends once the queue is acknowledged or after a few seconds.
int RunBridge(const std::filesystem::path& appDir);

} // namespace seismoorbridge

#pragma once

namespace wrenpost {

// The two ways the library is built into a program. One build serves both; the host picks
// one at start-up, before it creates a client.
enum class TLibraryConfig
{
    Posting, // the earthquake-warning program: log files, rate-limit text, IsPosting
    Demo     // the authoriser and test bench: log lines go to the installed LogList
};

void SetLibraryConfig(TLibraryConfig config);
TLibraryConfig LibraryConfig();
bool IsPostingConfig();

} // namespace wrenpost

#pragma once

#include "wrenpost2/LogList.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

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

// Process-wide state shared by every client object.
extern std::atomic<bool> Terminating;      // set by a closing host; every wait ends early
extern std::atomic<bool> IsPosting;        // raised while a PostTweet worker runs (posting configuration)
extern std::atomic<int64_t> InFlightCount; // parallel APPEND bookkeeping
extern std::atomic<int64_t> FailedCount;

// Demo configuration: where log lines go; none until the host installs one.
void SetLogList(TLogList* list);
TLogList* LogList();

// Posting configuration: the host's log writers (error log, information log).
using TLogWriter = std::function<void(const std::string& where, const std::string& what)>;
void BindLogWriters(TLogWriter error, TLogWriter info);

// The library's log sink.
void ReportError(const std::string& where, const std::string& what);
void ReportInfo(const std::string& where, const std::string& what);
// An information line whose demo form is not "where: what" but a text of its own.
void ReportInfoLine(const std::string& where, const std::string& what, const std::string& demoLine);
// Information lines that only the posting configuration writes.
void ReportPostingInfo(const std::string& where, const std::string& what);

// Sleeps n seconds in 100 ms steps; false as soon as Terminating is seen, true when the time is up.
bool WaitSeconds(int n);
// One 100 ms step of such a wait; false when Terminating is set.
bool WaitStep();

} // namespace wrenpost

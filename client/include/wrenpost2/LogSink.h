#pragma once

#include "wrenpost2/LogList.h"

#include <functional>
#include <string>

namespace wrenpost {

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

} // namespace wrenpost

#pragma once

#include "wrenpost2/HostSettings.h"

#include <string>

namespace wrenpost {

// The library's reports while it serves one client, routed by that client's host settings.
void ReportError(const THostSettings& host, const std::string& where, const std::string& what);
void ReportInfo(const THostSettings& host, const std::string& where, const std::string& what);
// An information line whose demo form is not "where: what" but a text of its own.
void ReportInfoLine(const THostSettings& host, const std::string& where, const std::string& what,
                    const std::string& demoLine);
// Information lines that only the posting configuration writes.
void ReportPostingInfo(const THostSettings& host, const std::string& where, const std::string& what);

} // namespace wrenpost

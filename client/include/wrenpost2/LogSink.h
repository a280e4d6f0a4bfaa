#pragma once

#include "wrenpost2/LogList.h"

#include <functional>
#include <string>

namespace wrenpost {

using TLogWriter = std::function<void(const std::string& where, const std::string& what)>;

// Where one client's reports go: the posting configuration hands them to the host's writers (error
// log, information log), the demo configuration adds lines to the host's list. A part left empty
// drops what would go to it. The list is the host's and must outlive the client.
struct TLogSink
{
    TLogWriter Error;
    TLogWriter Info;
    TLogList* List = nullptr;
};

} // namespace wrenpost

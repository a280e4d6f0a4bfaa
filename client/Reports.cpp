#include "Reports.h"

namespace wrenpost {

namespace {

void WriteLine(const THostSettings& host, const TLogWriter& writer, const std::string& where, const std::string& what)
{
    if (host.IsPostingConfig()) {
        if (writer)
            writer(where, what);
    } else if (host.Log.List) {
        host.Log.List->Add(where + ": " + what);
    }
}

} // namespace

void ReportError(const THostSettings& host, const std::string& where, const std::string& what)
{
    WriteLine(host, host.Log.Error, where, what);
}

void ReportInfo(const THostSettings& host, const std::string& where, const std::string& what)
{
    WriteLine(host, host.Log.Info, where, what);
}

void ReportInfoLine(const THostSettings& host, const std::string& where, const std::string& what,
                    const std::string& demoLine)
{
    if (host.IsPostingConfig())
        WriteLine(host, host.Log.Info, where, what);
    else if (host.Log.List)
        host.Log.List->Add(demoLine);
}

void ReportPostingInfo(const THostSettings& host, const std::string& where, const std::string& what)
{
    if (host.IsPostingConfig())
        WriteLine(host, host.Log.Info, where, what);
}

} // namespace wrenpost

#pragma once

#include "wrenpost2/HostSettings.h"
#include "wrenpost2/LogSink.h"

#include <string>

namespace clientfuzz {

// Counts the library's error reports (the posting configuration's error log) and drops the
// information lines, so that a target can tell a run that reported trouble from a clean one.
inline int& ErrorCount()
{
    static int count = [] {
        wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Posting);
        wrenpost::BindLogWriters([](const std::string&, const std::string&) { ++ErrorCount(); },
                                 [](const std::string&, const std::string&) {});
        return 0;
    }();
    return count;
}

} // namespace clientfuzz

#pragma once

#include "wrenpost2/HostSettings.h"

#include <string>

namespace clientfuzz {

// The library's error reports of the clients given Host() (the posting configuration's error log),
// counted, with the information lines dropped, so that a target can tell a run that reported
// trouble from a clean one.
inline int& ErrorCount()
{
    static int count = 0;
    return count;
}

inline wrenpost::THostSettings Host()
{
    return wrenpost::PostingHostSettings([](const std::string&, const std::string&) { ++ErrorCount(); },
                                         [](const std::string&, const std::string&) {});
}

} // namespace clientfuzz

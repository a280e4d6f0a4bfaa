#pragma once

// For tests of the API client library (they link wrenpost2).
#include "wrenpost2/HostSettings.h"

#include <string>
#include <vector>

// Collects the reports of the clients given Host(): the posting configuration, with its error and
// information writers bound to two vectors. It must outlive those clients.
class LogCapture
{
public:
    LogCapture() = default;
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    wrenpost::THostSettings Host()
    {
        return wrenpost::PostingHostSettings(
            [this](const std::string& where, const std::string& what) { Errors.push_back(where + ":" + what); },
            [this](const std::string& where, const std::string& what) { Infos.push_back(where + ":" + what); });
    }

    std::vector<std::string> Errors;
    std::vector<std::string> Infos;
};

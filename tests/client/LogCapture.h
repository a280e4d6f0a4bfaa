#pragma once

#include "wrenpost2/HostSettings.h"
#include "wrenpost2/LogSink.h"

#include <string>
#include <vector>

// Binds the posting configuration's log writers to two vectors for the life of the object.
class LogCapture
{
public:
    LogCapture()
    {
        wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Posting);
        wrenpost::BindLogWriters(
            [this](const std::string& where, const std::string& what) { Errors.push_back(where + ":" + what); },
            [this](const std::string& where, const std::string& what) { Infos.push_back(where + ":" + what); });
    }
    ~LogCapture() { wrenpost::BindLogWriters(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Errors;
    std::vector<std::string> Infos;
};

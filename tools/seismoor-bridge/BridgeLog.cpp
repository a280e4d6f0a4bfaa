#include "BridgeLog.h"

#include <windows.h>

#include <cstdio>

namespace seismoorbridge {
namespace {

std::string LocalTime()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

} // namespace

TBridgeLog::TBridgeLog(const std::filesystem::path& file)
{
    if (!file.empty())
        // Opened once, shared for reading, so that a reader of the file never costs a line.
        FFile.open(file, std::ios::app | std::ios::binary);
}

void TBridgeLog::Info(const std::string& place, const std::string& message) noexcept
{
    Write("info", place, message);
}

void TBridgeLog::Error(const std::string& place, const std::string& message) noexcept
{
    Write("error", place, message);
}

void TBridgeLog::Write(const char* level, const std::string& place, const std::string& message) noexcept
{
    try {
        const std::string line = LocalTime() + " " + level + " " + place + ": " + message;
        const std::lock_guard<std::mutex> guard(FLock);
        // Standard error is a text stream, which makes its own line ends; the file is written as is.
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
        if (FFile.is_open()) {
            FFile << line << "\r\n";
            FFile.flush();
        }
    } catch (...) {
        // Nowhere left to report to.
    }
}

} // namespace seismoorbridge

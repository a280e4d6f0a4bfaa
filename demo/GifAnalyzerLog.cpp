#include "GifAnalyzerLog.h"

#include "demo/GifAnalyzeClassUnit.h"
#include "wrenpost2/LogList.h"

#include <atomic>
#include <exception>
#include <string>

namespace quillbench {
namespace {

std::atomic<wrenpost::TLogList*> g_logList{nullptr};

void LogFailure(const char* place, const std::string& message)
{
    if (wrenpost::TLogList* log = g_logList.load())
        log->Add(place + message);
}

} // namespace

void SetGifAnalyzerLogList(wrenpost::TLogList* logList)
{
    g_logList.store(logList);
}

void LogGifAnalyzerFailure(const char* place)
{
    try {
        throw;
    } catch (const std::exception& e) {
        LogFailure(place, e.what());
    } catch (...) {
        LogFailure(place, "unknown failure");
    }
}

} // namespace quillbench

#include "wrenpost2/ProcessState.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace wrenpost {

std::atomic<bool> Terminating{false};
std::atomic<bool> IsPosting{false};
std::atomic<int64_t> InFlightCount{0};
std::atomic<int64_t> FailedCount{0};

namespace {

std::atomic<TLibraryConfig> g_config{TLibraryConfig::Posting};
std::atomic<TLogList*> g_logList{nullptr};

struct TWriters
{
    std::mutex Lock;
    TLogWriter Error;
    TLogWriter Info;
};

TWriters& Writers()
{
    static TWriters writers;
    return writers;
}

void WriteLine(bool error, const std::string& where, const std::string& what)
{
    if (IsPostingConfig()) {
        TLogWriter writer;
        {
            auto& w = Writers();
            std::lock_guard guard(w.Lock);
            writer = error ? w.Error : w.Info;
        }
        if (writer)
            writer(where, what);
        return;
    }
    if (TLogList* list = g_logList.load())
        list->Add(where + ": " + what);
}

} // namespace

void SetLibraryConfig(TLibraryConfig config)
{
    g_config = config;
}

TLibraryConfig LibraryConfig()
{
    return g_config;
}

bool IsPostingConfig()
{
    return g_config == TLibraryConfig::Posting;
}

void SetLogList(TLogList* list)
{
    g_logList = list;
}

TLogList* LogList()
{
    return g_logList;
}

void BindLogWriters(TLogWriter error, TLogWriter info)
{
    auto& w = Writers();
    std::lock_guard guard(w.Lock);
    w.Error = std::move(error);
    w.Info = std::move(info);
}

void ReportError(const std::string& where, const std::string& what)
{
    WriteLine(true, where, what);
}

void ReportInfo(const std::string& where, const std::string& what)
{
    WriteLine(false, where, what);
}

void ReportInfoLine(const std::string& where, const std::string& what, const std::string& demoLine)
{
    if (IsPostingConfig())
        WriteLine(false, where, what);
    else if (TLogList* list = g_logList.load())
        list->Add(demoLine);
}

void ReportPostingInfo(const std::string& where, const std::string& what)
{
    if (IsPostingConfig())
        WriteLine(false, where, what);
}

bool WaitStep()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return !Terminating;
}

bool WaitSeconds(int n)
{
    for (long step = 0; step < static_cast<long>(n) * 10; ++step)
        if (!WaitStep())
            return false;
    return true;
}

} // namespace wrenpost

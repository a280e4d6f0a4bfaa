/*
 * Sends errors and infos to one of two places, chosen at each call by IsPostingConfig. In the
 * posting configuration they go to the bound writers, otherwise to the shared log list. A message
 * whose destination is not set is dropped.
 */
#include "wrenpost2/LogSink.h"

#include "wrenpost2/HostSettings.h"

#include <atomic>
#include <mutex>

namespace wrenpost {

namespace {

// Not owned: the list must stay alive for as long as it is set here and a report may be using it.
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
            // The writer is copied under the lock and called after its release, so it may itself
            // report or bind writers without deadlocking on this mutex.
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

} // namespace wrenpost

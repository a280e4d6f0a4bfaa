/*
 * Appends events as lines of JSON under a mutex, so that lines from different threads cannot mix.
 * While no file is open, events are dropped silently.
 */
#include "EventRecord.h"

#include "EmulatorLog.h"

#include <QDateTime>
#include <QString>

#include <stdexcept>

namespace feedemulator {

void TEventRecord::Open(const std::filesystem::path& file)
{
    std::lock_guard lock(FMutex);
    if (file.empty())
        return;
    FOut.open(file, std::ios::app);
    if (!FOut)
        throw std::runtime_error("cannot open the record file " + file.string());
}

void TEventRecord::Write(nlohmann::ordered_json event)
{
    std::lock_guard lock(FMutex);
    if (!FOut.is_open())
        return;
    event["time_ms"] = QDateTime::currentMSecsSinceEpoch();
    FOut << event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    FOut.flush();
    if (!FOut) {
        LogError("TEventRecord.Write", QStringLiteral("cannot write the record file"));
        // Without this the stream would stay in its failed state and refuse all later events too.
        FOut.clear();
    }
}

} // namespace feedemulator

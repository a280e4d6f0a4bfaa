#include "RequestLog.h"

#include "RecordLine.h"

#include <stdexcept>

namespace emulator {

void TRequestLog::SetRecordFile(const std::string& path)
{
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file)
        throw std::runtime_error("cannot open the record file " + path);
    std::lock_guard lock(FMutex);
    FRecordFile = std::move(file);
}

void TRequestLog::Add(std::shared_ptr<const TRecordedRequest> request)
{
    std::lock_guard lock(FMutex);
    FRequests.push_back(request);
    if (FRecordFile.is_open()) {
        // Flushed per line so that a reader sees each request as soon as it arrived.
        FRecordFile << RecordLine(*request) << '\n' << std::flush;
        if (!FRecordFile)
            throw std::runtime_error("cannot write to the record file");
    }
}

std::vector<TRecordedRequest> TRequestLog::Snapshot() const
{
    std::lock_guard lock(FMutex);
    std::vector<TRecordedRequest> copies;
    copies.reserve(FRequests.size());
    for (const auto& request : FRequests)
        copies.push_back(*request);
    return copies;
}

void TRequestLog::Clear()
{
    std::lock_guard lock(FMutex);
    FRequests.clear();
}

} // namespace emulator

#pragma once

#include "emulator/Emulator.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// Requests in arrival order, shared between the server's worker threads and the owner.
class TRequestLog
{
public:
    // Throws std::runtime_error when the file cannot be opened for appending.
    void SetRecordFile(const std::string& path);
    // Kept shared with the handler that answers it: a large body is not copied.
    void Add(std::shared_ptr<const TRecordedRequest> request);
    std::vector<TRecordedRequest> Snapshot() const;
    void Clear();

private:
    mutable std::mutex FMutex;
    std::vector<std::shared_ptr<const TRecordedRequest>> FRequests;
    std::ofstream FRecordFile;
};

} // namespace emulator

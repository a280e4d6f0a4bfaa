#pragma once

#include "MisskeyDrive.h"
#include "emulator/ApiTypes.h"
#include "emulator/Emulator.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// /api/meta, /api/drive/files/create and /api/notes/create for one account and its token: checks
// the token and the parameters as the server does, stores files and notes, and counts notes/create
// calls against the configured limit. Every member may be called from any server thread.
class TMisskeyService
{
public:
    explicit TMisskeyService(TMisskeySettings settings);

    TCannedResponse Meta(const TRecordedRequest& request) const;
    TCannedResponse CreateFile(const TRecordedRequest& request);
    TCannedResponse CreateNote(const TRecordedRequest& request);

    std::vector<TMisskeyFile> Files() const;
    std::vector<TMisskeyNote> Notes() const;

private:
    std::chrono::system_clock::time_point Now() const;
    // Time based, then a serial: unique and in creation order.
    std::string NewId(std::chrono::system_clock::time_point now);
    // Counts a call; the seconds until the window resets when the limit was already spent, else 0.
    long long SpendNoteCall(std::chrono::system_clock::time_point now);

    const TMisskeySettings FSettings;
    std::atomic<unsigned> FIssued{0};
    TMisskeyDrive FDrive;
    mutable std::mutex FMutex;
    std::vector<TMisskeyNote> FNotes;
    int FWindowCalls = 0;
    std::chrono::system_clock::time_point FWindowEnd;
};

} // namespace emulator

#pragma once

#include "MisskeyDrive.h"
#include "emulator/ApiTypes.h"
#include "emulator/Emulator.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace emulator {

// /api/meta, /api/i, /api/drive/files/create, /api/notes/create, /api/notes/delete and
// /api/users/notes for one account and its token, and the web client's /manifest.json: checks the
// token and the parameters as the server does, stores files and notes, and counts notes/create
// calls against the configured limit. Every member may be called from any server thread.
class TMisskeyService
{
public:
    explicit TMisskeyService(TMisskeySettings settings);

    TCannedResponse Meta(const TRecordedRequest& request) const;
    // GET or HEAD of /manifest.json, the web client's manifest: for anyone, outside the API.
    TCannedResponse Manifest(const TRecordedRequest& request) const;
    TCannedResponse CreateFile(const TRecordedRequest& request);
    TCannedResponse CreateNote(const TRecordedRequest& request);
    // The account's own note goes, answered with 204 and no body; another account's is refused.
    TCannedResponse DeleteNote(const TRecordedRequest& request);
    TCannedResponse Me(const TRecordedRequest& request) const;
    // The account's notes, newest first; replies only with "withReplies": true, as on the server.
    TCannedResponse UserNotes(const TRecordedRequest& request) const;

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
    std::vector<nlohmann::ordered_json> FNoteDocuments; // as created answered them, in FNotes' order
    int FWindowCalls = 0;
    std::chrono::system_clock::time_point FWindowEnd;
};

} // namespace emulator

#pragma once

#include "MisskeyRequest.h"
#include "emulator/ApiTypes.h"
#include "emulator/Emulator.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace emulator {

// The files drive/files/create stored, each with the server's description of it. Every member
// may be called from any server thread.
class TMisskeyDrive
{
public:
    // Stores the request's file under that id (the token already checked); the DriveFile answer or the refusal.
    TCannedResponse Create(const TMisskeyRequest& request, const std::string& id,
                           std::chrono::system_clock::time_point now, const std::string& userId);
    // The descriptions of these files in order; nothing when any of them is unknown.
    std::optional<nlohmann::ordered_json> Describe(const std::vector<std::string>& ids) const;
    std::vector<TMisskeyFile> Records() const; // oldest first

private:
    struct TStored
    {
        TMisskeyFile Record;
        nlohmann::ordered_json Description;
    };

    mutable std::mutex FMutex;
    std::vector<TStored> FFiles;
};

} // namespace emulator

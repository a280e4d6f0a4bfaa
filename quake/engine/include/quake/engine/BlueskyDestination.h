#pragma once

#include "bluesky/BlueskyPoster.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/QueuedDestination.h"
#include "quake/engine/WarmSettings.h"
#include "wrenhttp/ConnectionKeeper.h"

#include <QString>

#include <filesystem>
#include <memory>
#include <optional>

namespace tremlark {

// Posts on one Bluesky account; its lines go under "Bluesky". The session is read from
// sessionFile and written back, protected, whenever the service gives a new one, so that a restart
// makes none. Before its first post the session is made, or the kept one checked and renewed; its
// access token is renewed ahead of its expiry while no post waits, and a connection to the
// service is kept warm.
class TBlueskyDestination : public TQueuedDestination
{
public:
    // Throws std::invalid_argument when the address is not one a password may be sent to.
    TBlueskyDestination(const TBlueskySettings& settings, const QString& appPassword,
                        std::optional<std::filesystem::path> sessionFile, TThreadRules rules,
                        TRecordJournal* journal = nullptr, const TWarmSettings& warm = {});
    ~TBlueskyDestination() override;

    // Where the keeper's lines and those of the session's upkeep go.
    static inline const QString KeeperPlace = QStringLiteral("Bluesky.KeepWarm");
    static inline const QString SessionPlace = QStringLiteral("Bluesky.Session");

private:
    TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                         const wrenpost::TRetryPolicy& policy) override;
    QString PostNoun() const override { return QStringLiteral("post"); }
    QString CredentialsRefusedLine(const QString& reason) const override;
    void WarmUp() override;
    std::chrono::steady_clock::time_point UpkeepDue() const override;
    void Upkeep() override;
    void CoolDown() override;

    bluesky::TBlueskySession StoredSession() const;
    void KeepSession(const bluesky::TBlueskySession& session) const;
    // The session made ready as the poster's PrepareSession does; its trouble logged once a spell.
    void PrepareSession(bool check);

    const std::optional<std::filesystem::path> FSessionFile;
    const TWarmSettings FWarm;
    const std::shared_ptr<wrenpost::TConnectionPool> FPool = std::make_shared<wrenpost::TConnectionPool>();
    bluesky::TBlueskyClient FClient;
    const std::string FSessionOwner; // the service and handle a stored session must be for
    bluesky::TBlueskyPoster FPoster;
    // The worker's own: no upkeep before this, and how many failed in a row.
    std::chrono::steady_clock::time_point FNextUpkeep{};
    int FUpkeepFailures = 0;
    static constexpr int MaxUpkeepDoublings = 5; // 32 gaps: half an hour at the program's pace
    std::unique_ptr<wrenpost::TConnectionKeeper> FKeeper;
};

} // namespace tremlark

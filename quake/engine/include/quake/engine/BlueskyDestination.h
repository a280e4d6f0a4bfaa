#pragma once

#include "bluesky/BlueskyPoster.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/QueuedDestination.h"

#include <QString>

#include <filesystem>
#include <optional>

namespace tremlark {

// Posts on one Bluesky account; its lines go under "Bluesky". The session is read from
// sessionFile and written back, protected, whenever the service gives a new one, so that a restart
// makes none.
class TBlueskyDestination : public TQueuedDestination
{
public:
    // Throws std::invalid_argument when the address is not one a password may be sent to.
    TBlueskyDestination(const TBlueskySettings& settings, const QString& appPassword,
                        std::optional<std::filesystem::path> sessionFile, TThreadRules rules,
                        TRecordJournal* journal = nullptr);
    ~TBlueskyDestination() override;

private:
    TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                         const wrenpost::TRetryPolicy& policy) override;
    QString PostNoun() const override { return QStringLiteral("post"); }
    QString CredentialsRefusedLine(const QString& reason) const override;

    bluesky::TBlueskySession StoredSession() const;
    void KeepSession(const bluesky::TBlueskySession& session) const;

    const std::optional<std::filesystem::path> FSessionFile;
    bluesky::TBlueskyClient FClient;
    const std::string FSessionOwner; // the service and handle a stored session must be for
    bluesky::TBlueskyPoster FPoster;
};

} // namespace tremlark

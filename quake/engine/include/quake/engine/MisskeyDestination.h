#pragma once

#include "misskey/MisskeyPoster.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/QueuedDestination.h"

#include <QString>

namespace tremlark {

// Notes on one Misskey server; its lines go under "Misskey".
class TMisskeyDestination : public TQueuedDestination
{
public:
    // Throws std::invalid_argument when the address is not one a token may be sent to.
    TMisskeyDestination(const TMisskeySettings& settings, const QString& token, TThreadRules rules,
                        TRecordJournal* journal = nullptr);
    ~TMisskeyDestination() override;

private:
    TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                         const wrenpost::TRetryPolicy& policy) override;
    QString PostNoun() const override { return QStringLiteral("note"); }
    QString CredentialsRefusedLine(const QString& reason) const override;

    const QString FVisibility;
    misskey::TMisskeyClient FClient;
    misskey::TMisskeyPoster FPoster{FClient};
};

} // namespace tremlark

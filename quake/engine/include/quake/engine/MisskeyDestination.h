#pragma once

#include "misskey/MisskeyPoster.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/QueuedDestination.h"
#include "quake/engine/WarmSettings.h"
#include "wrenhttp/ConnectionKeeper.h"

#include <QString>

#include <memory>

namespace tremlark {

// Notes on one Misskey server; its lines go under "Misskey". Before its first note it asks the
// server's text limit, and from then on keeps a connection to the server warm.
class TMisskeyDestination : public TQueuedDestination
{
public:
    // Throws std::invalid_argument when the address is not one a token may be sent to.
    TMisskeyDestination(const TMisskeySettings& settings, const QString& token, TThreadRules rules,
                        TRecordJournal* journal = nullptr, const TWarmSettings& warm = {});
    ~TMisskeyDestination() override;

    // Where the keeper's lines go.
    static inline const QString KeeperPlace = QStringLiteral("Misskey.KeepWarm");

private:
    TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                         const wrenpost::TRetryPolicy& policy) override;
    QString PostNoun() const override { return QStringLiteral("note"); }
    QString CredentialsRefusedLine(const QString& reason) const override;
    void WarmUp() override;
    void CoolDown() override;

    const QString FVisibility;
    const wrenpost::TKeepWarmSettings FKeepWarm;
    const std::shared_ptr<wrenpost::TConnectionPool> FPool = std::make_shared<wrenpost::TConnectionPool>();
    misskey::TMisskeyClient FClient;
    misskey::TMisskeyPoster FPoster{FClient};
    std::unique_ptr<wrenpost::TConnectionKeeper> FKeeper; // the worker's own
};

} // namespace tremlark

#pragma once

// X as one of the networks: its queue and thread are every network's; its own rules live here.
// The quota ledger and its reserve keep a report back, a text over 280 weights is cut, the map
// goes up by the service's media protocol, the client refreshes its bearer token, and the
// service's duplicate answer after a lost one counts as posted.

#include "quake/engine/QueuedDestination.h"
#include "quake/engine/QuotaLedger.h"

#include <QString>

#include <mutex>

namespace tremlark {

class TXAccount;

// X's switches beyond the thread rules; they take effect from the next post.
struct TXRules
{
    bool AltText = false; // the map's description, at one more round trip
    TQuotaReserve Reserve;
};

class TXDestination : public TQueuedDestination
{
public:
    // X gives a warning half a minute from its taking, as the README promises.
    static constexpr std::chrono::seconds PostDeadline{30};
    // The service's limit for a picture.
    static constexpr qint64 MaxImageBytes = 5 * 1024 * 1024;

    // account: posts go through its client, as it is at each post. The caller keeps it alive
    // while this lives.
    TXDestination(TXAccount& account, TXRules rules, TThreadRules threadRules, TRecordJournal* journal);
    ~TXDestination() override;

    void SetXRules(const TXRules& rules);

private:
    TNetworkOutcome Send(const TDestinationPost& post, const QString& replyTo,
                         const wrenpost::TRetryPolicy& policy) override;
    QString PostNoun() const override { return QStringLiteral("tweet"); }
    QString CredentialsRefusedLine(const QString& reason) const override;
    QString HoldBackReason(const TDestinationPost& post, const TReportChange& change) override;
    TXRules Rules() const;

    TXAccount& FAccount;
    mutable std::mutex FRulesMutex;
    TXRules FRules;
};

} // namespace tremlark

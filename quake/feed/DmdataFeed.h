#pragma once

// DMDATA.JP's WebSocket (API v2) heard through two regions at once, each connection from a ticket
// of its own, so that either may fail while the other carries on; a telegram is taken once, from
// whichever brings it first.

#include "FeedConnection.h"
#include "RecentIds.h"
#include "quake/feed/Feed.h"
#include "quake/feed/FeedOptions.h"
#include "quake/feed/FeedSettings.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tremlark::feed {

struct TDmdataTicket;

class TDmdataFeed : public TFeed
{
    Q_OBJECT
public:
    // apiKey: sent as the Basic user name, never logged.
    TDmdataFeed(TFeedSettings settings, QString apiKey, TFeedOptions options, QObject* parent = nullptr);
    // Stops first if Start was not followed by Stop, and waits (a few seconds at most) for the
    // requests still running.
    ~TDmdataFeed() override;

    void Start() override;
    void Stop() override;
    QStringList ConnectionStates() const override;

private:
    struct TRegion
    {
        QString Name;        // "tokyo"
        QUrl Host;           // wss://host[:port]
        QString Socket;      // the socket of the region's last ticket, closed before the next
        QString LastTrouble; // of the last socket.start that failed, said once
        TFeedConnection* Connection = nullptr;
    };

    // On the pool, its result handed back to the event loop's thread.
    void Run(std::function<void()> work);
    void CleanedUp(int closed, const QString& trouble);
    void TargetWanted(int region, quint64 tryId);
    void Ticketed(int region, quint64 tryId, const TDmdataTicket& ticket);
    void MessageReceived(int region, const QByteArray& message);
    // Ids of sockets this run opened, kept by the pool's tasks too. False after Stop: the caller
    // closes the socket itself.
    bool Opened(const QString& id);
    void Closed(const QString& id);

    const TFeedSettings FSettings;
    const QString FApiKey;
    const TFeedOptions FOptions;
    std::vector<TRegion> FRegions;
    TRecentIds FTaken;
    bool FStarted = false;
    bool FStopped = false;
    bool FCleaning = false;
    bool FKeyRefusedSaid = false;

    std::mutex FSocketsMutex;
    std::set<QString> FOpenSockets;
    bool FStopping = false; // under FSocketsMutex

    std::atomic<bool> FAbort{false};
    QThreadPool FPool;
};

} // namespace tremlark::feed

#pragma once

// P2P地震情報's WebSocket (API v2): one connection, each object taken once by its id, the early
// warnings (code 556) handed on. After every connect the history endpoint is asked for the warnings
// missed while the connection was down, and those still fresh are handed on, oldest first.

#include "FeedConnection.h"
#include "RecentIds.h"
#include "quake/feed/Feed.h"
#include "quake/feed/FeedOptions.h"
#include "quake/feed/FeedSettings.h"

#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

namespace tremlark::feed {

class TP2pquakeFeed : public TFeed
{
    Q_OBJECT
public:
    // freshMinutes: a missed warning older than this (by its time) is not handed on.
    TP2pquakeFeed(TFeedSettings settings, int freshMinutes, TFeedOptions options, QObject* parent = nullptr);
    ~TP2pquakeFeed() override;

    void Start() override;
    void Stop() override;
    QStringList ConnectionStates() const override;

    // Refusals (429) of one history request waited out before it is given up.
    static constexpr int MaxHistoryRefusals = 5;

private:
    struct THistoryAnswer
    {
        long Status = 0;
        std::string Body;
        std::string Failure;
        std::optional<std::chrono::milliseconds> RetryAfter;
    };

    void MessageReceived(const QByteArray& message);
    void HistoryWanted();
    void SendHistoryRequest();
    void HistoryAnswered(const THistoryAnswer& answer);
    void TakeHistory(const std::string& body);

    const TFeedSettings FSettings;
    const int FFreshMinutes;
    const TFeedOptions FOptions;
    TFeedConnection* FConnection = nullptr;
    TRecentIds FTaken;
    bool FStarted = false;
    bool FStopped = false;

    // The history: one request at a time, spaced, a refused one asked again after its wait.
    bool FHistoryBusy = false;
    bool FHistoryWanted = false;
    int FHistoryRefusals = 0;
    TReconnectBackoff FHistoryBackoff;
    std::chrono::steady_clock::time_point FLastHistoryAt{};
    QTimer FHistoryTimer;

    std::atomic<bool> FAbort{false};
    QThreadPool FPool;
};

} // namespace tremlark::feed

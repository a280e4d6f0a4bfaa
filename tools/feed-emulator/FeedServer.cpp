/*
 * Builds the two services and plays a list of telegrams through the DMDATA one, a telegram per
 * shot of a timer. Replay stores the list with its delays and arms the timer; ReplayStep sends one
 * telegram, moves the index on and arms the timer again while telegrams remain. An index equal to
 * the list's size means that no replay is running.
 */
#include "FeedServer.h"

#include "EmulatorLog.h"
#include "ReplayDelays.h"

#include <exception>

namespace feedemulator {

TFeedServer::TFeedServer(const QSslConfiguration& tls, const TFeedEmulatorSettings& settings, TEventRecord& record)
    : FRecord(record)
{
    TDmdataServiceSettings dmdata;
    dmdata.Key = settings.DmdataKey;
    dmdata.MaxConnections = settings.MaxConnections;
    dmdata.Ping.Interval = settings.PingInterval;
    dmdata.Ping.Deadline = settings.PongDeadline;
    FDmdata = std::make_unique<TDmdataService>(tls, dmdata, record, this);
    FP2pquake = std::make_unique<TP2pquakeService>(tls, record, this);
    FReplayTimer.setSingleShot(true);
    connect(&FReplayTimer, &QTimer::timeout, this, &TFeedServer::ReplayStep);
}

TFeedServer::~TFeedServer()
{
    // Stopped first, so no step can reach a service that is gone.
    FReplayTimer.stop();
    FP2pquake.reset();
    FDmdata.reset();
}

void TFeedServer::Replay(std::vector<TDmdataTelegram> telegrams, TReplayPace pace)
{
    // Worked out before the move below empties telegrams.
    FReplayDelays = ReplayDelays(telegrams, pace);
    FReplay = std::move(telegrams);
    FReplayNext = 0;
    FRecord.Write({{"event", "replay-start"}, {"telegrams", FReplay.size()}});
    if (FReplay.empty()) {
        FRecord.Write({{"event", "replay-done"}});
        return;
    }
    FReplayTimer.start(FReplayDelays[0]);
}

void TFeedServer::ReplayStep()
{
    // An empty replay does not stop a timer armed by an earlier one; its shot ends here.
    if (FReplayNext >= FReplay.size())
        return;
    // A telegram that fails is logged and passed over, so the replay still reaches its end.
    try {
        FDmdata->Send(FReplay[FReplayNext], std::nullopt);
    } catch (const std::exception& error) {
        LogError("TFeedServer.ReplayStep", QString::fromUtf8(error.what()));
    }
    ++FReplayNext;
    if (FReplayNext < FReplay.size())
        FReplayTimer.start(FReplayDelays[FReplayNext]);
    else
        FRecord.Write({{"event", "replay-done"}});
}

} // namespace feedemulator

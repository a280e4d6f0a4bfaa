#pragma once

// Everything the emulator serves, living on the emulator's thread: the DMDATA and P2P services and
// a replay in progress.

#include "DmdataService.h"
#include "EventRecord.h"
#include "P2pquakeService.h"
#include "feedemulator/FeedEmulator.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace feedemulator {

class TFeedServer : public QObject
{
    Q_OBJECT
public:
    TFeedServer(const QSslConfiguration& tls, const TFeedEmulatorSettings& settings, TEventRecord& record);
    ~TFeedServer() override;

    TDmdataService& Dmdata() { return *FDmdata; }
    TP2pquakeService& P2pquake() { return *FP2pquake; }

    void Replay(std::vector<TDmdataTelegram> telegrams, TReplayPace pace);
    bool ReplayRunning() const { return FReplayNext < FReplay.size(); }

private:
    void ReplayStep();

    TEventRecord& FRecord;
    std::unique_ptr<TDmdataService> FDmdata;
    std::unique_ptr<TP2pquakeService> FP2pquake;
    std::vector<TDmdataTelegram> FReplay;
    std::vector<std::chrono::milliseconds> FReplayDelays;
    std::size_t FReplayNext = 0;
    QTimer FReplayTimer;
};

} // namespace feedemulator

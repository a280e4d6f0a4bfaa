#pragma once

// One open DMDATA WebSocket: it pings at an interval, expects the latest ping's pong back, and
// closes with the documented error when the pong does not come in time or does not match.

#include "DmdataMessages.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

class QWebSocket;

namespace feedemulator {

struct TDmdataPingRules
{
    std::chrono::milliseconds Interval{60000};
    std::chrono::milliseconds Deadline{120000};
    bool Pinging = true;
};

class TDmdataConnection : public QObject
{
    Q_OBJECT
public:
    // Takes the socket over (it becomes a child) and sends the start frame.
    TDmdataConnection(QWebSocket* socket, int region, const TDmdataSocket& dmdataSocket, TDmdataPingRules rules,
                      QObject* parent = nullptr);
    ~TDmdataConnection() override;

    int Region() const { return FRegion; }
    int SocketId() const { return FSocketId; }
    bool IsOpen() const { return FOpen; }

    void SendText(const QByteArray& text);
    void SetPinging(bool on);
    // Sends the error frame, then closes with its code.
    void CloseWithError(const QString& message, TDmdataError code);
    // Ends the TCP connection without a close frame.
    void Drop();

    // Counted down by the pongs that arrive; while above 0 a pong is taken for a missing one.
    std::function<bool()> IgnoreNextPong;
    std::function<void()> PongTaken;
    std::function<void(const QString& pingId)> PingSent;

signals:
    // Once, whoever ended it: the close code sent or received (0 for a drop) and the reason.
    void Closed(int closeCode, const QString& reason);

private:
    void SendPing();
    void CheckDeadline();
    void OnText(const QString& text);
    void MarkClosed(int closeCode, const QString& reason);

    QWebSocket* FSocket;
    int FRegion;
    int FSocketId;
    TDmdataPingRules FRules;
    QTimer FPingTimer;
    QTimer FDeadlineTimer;
    QString FLatestPingId;
    bool FAwaitingPong = false;
    QDeadlineTimer FPongDue;
    int FPingCount = 0;
    bool FOpen = true;
};

} // namespace feedemulator

#pragma once

#include "quake/bridge/BridgeSink.h"
#include "quake/link/BridgeFrame.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>

class QTcpSocket;

namespace tremlark::bridge {

// One bridge's connection: the challenge with a fresh nonce, then every frame checked, each
// message not handled before handed to the sink, and acknowledged once the sink kept it. The
// first frame that fails a check ends the connection with one error line.
class TBridgeConnection : public QObject
{
public:
    // Takes the connected socket; handledId: the highest id handled, shared with the listener and
    // moved on here; ended: called once the socket is closed, to delete this later.
    TBridgeConnection(QTcpSocket* socket, const std::string& key, qint64& handledId, IBridgeSink& sink,
                      std::function<void(TBridgeConnection*)> ended, QObject* parent);

    // Sends the challenge; ended may be called from here on.
    void Start();
    // "127.0.0.1:50210"
    const QString& Address() const { return FAddress; }
    // Whether the bridge is still there: a peer gone a moment ago is noticed now, when a new
    // connection comes, rather than after it. May call ended.
    bool StillUp();
    // Whether a frame under the key came on it: one that did not may give way to a newer connection.
    bool Proven() const { return FProven; }
    // Sends what is written so far and closes, with no call to ended.
    void Close();

private:
    void Read();
    // false: the frame is refused, why says so.
    bool Handle(const TBridgeFrame& frame, QString& why);
    void HandleMessage(qint64 id, const TBridgeFrame& frame);
    void Refuse(const QString& why);

    QTcpSocket* FSocket;
    QString FAddress;
    qint64& FHandledId;
    IBridgeSink& FSink;
    std::function<void(TBridgeConnection*)> FEnded;
    TBridgeFrameReader FReader;
    TBridgeFrameWriter FWriter;
    bool FRefused = false;
    bool FProven = false;
};

} // namespace tremlark::bridge

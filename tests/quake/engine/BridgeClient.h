#pragma once

// The bridge's side of the link for the tests: a plain socket that reads the engine's challenge,
// sends frames with the codec, and reads the engine's acknowledgements.
#include "quake/link/BridgeFrame.h"

#include <QByteArray>
#include <QTcpSocket>

#include <cstdint>
#include <memory>
#include <string>

namespace tremlark {

class TBridgeClient
{
public:
    explicit TBridgeClient(std::string key) : FKey(std::move(key)) {}

    // Connects and waits for the challenge; false when the engine closed the connection first. Its
    // nonce is taken as it came, checked or not, so that a client with a wrong key still sends.
    bool Connect(quint16 port);
    // Whether the challenge's tag matched this client's key.
    bool ChallengeChecked() const { return FChallengeChecked; }
    // The frame's bytes as sent, with this connection's next sequence number.
    QByteArray Send(TBridgeFrameType type, std::uint64_t messageId, const std::string& payload);
    void SendRaw(const QByteArray& bytes);
    QByteArray Record(std::uint64_t id, const QString& record)
    {
        return Send(TBridgeFrameType::Record, id, record.toStdString());
    }
    // Waits until the engine acknowledged the message id (or one above it).
    bool WaitForAck(std::uint64_t id);
    // Waits until the engine closed the connection.
    bool WaitClosed();
    // The highest id the engine acknowledged on any connection of this client; 0: none.
    std::uint64_t Acked() const { return FAcked; }
    int AcksOnThisConnection() const { return FAcks; }
    // Cuts the link at once, whatever was still on its way.
    void Abort();

private:
    void Read();

    std::string FKey;
    std::unique_ptr<QTcpSocket> FSocket;
    std::unique_ptr<TBridgeFrameReader> FReader;
    std::unique_ptr<TBridgeFrameWriter> FWriter;
    QByteArray FChallenge; // the challenge's bytes while it is read
    bool FChallengeRead = false;
    bool FChallengeChecked = false;
    std::uint64_t FAcked = 0;
    int FAcks = 0;
};

} // namespace tremlark

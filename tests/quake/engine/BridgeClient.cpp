/*
 * Plays the bridge's end of the link in one thread with the engine under test. Connect opens a
 * socket and turns the event loop until Read has gathered the challenge, whose nonce then sets up
 * the frame reader and writer. After that Send writes frames, Read turns incoming bytes into
 * acknowledged ids, and the waits turn the loop until those ids or the socket's state give the
 * answer. Connect must have succeeded before Send, because the writer is made only once the
 * challenge is in.
 */
#include "BridgeClient.h"

#include "quake/link/BridgePayload.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <functional>

namespace tremlark {
namespace {

constexpr std::size_t ChallengeSize = bridge_link::HeaderSize + bridge_link::NonceSize + bridge_link::TagSize;

// The engine runs on the same loop: it turns while the client waits.
bool RunUntil(const std::function<bool()>& done)
{
    QDeadlineTimer limit(30000);
    while (!done() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asked once more, so a condition met in the last turn counts even if the limit ran out.
    return done();
}

} // namespace

bool TBridgeClient::Connect(quint16 port)
{
    FSocket = std::make_unique<QTcpSocket>();
    FChallenge.clear();
    FChallengeRead = false;
    FChallengeChecked = false;
    // FAcked is kept, so WaitForAck returns at once for an id acknowledged on an earlier
    // connection.
    FAcks = 0;
    QObject::connect(FSocket.get(), &QTcpSocket::readyRead, [this] { Read(); });
    FSocket->connectToHost(QHostAddress::LocalHost, port);
    // A refused connection ends the wait early instead of using up the 30 seconds.
    RunUntil([&] { return FChallengeRead || FSocket->state() == QAbstractSocket::UnconnectedState; });
    return FChallengeRead;
}

void TBridgeClient::Read()
{
    const QByteArray bytes = FSocket->readAll();
    if (!FChallengeRead) {
        FChallenge += bytes;
        if (static_cast<std::size_t>(FChallenge.size()) < ChallengeSize)
            return;
        const std::string challenge = FChallenge.left(ChallengeSize).toStdString();
        const std::string nonce = challenge.substr(bridge_link::HeaderSize, bridge_link::NonceSize);
        // The challenge is the engine's first frame, under the zero nonce; the rest under its own.
        FReader = std::make_unique<TBridgeFrameReader>(FKey, bridge_link::FromEngine, bridge_link::ZeroNonce);
        FReader->Feed(challenge);
        const TBridgeReadResult result = FReader->Next();
        FChallengeChecked = result.Frame && result.Frame->Type == TBridgeFrameType::Challenge &&
                            DecodeChallengePayload(result.Frame->Payload) == nonce;
        FReader->SetNonce(nonce);
        // Bytes that came in behind the challenge belong to the next frames and would otherwise be
        // lost.
        FReader->Feed(FChallenge.mid(ChallengeSize).toStdString());
        FWriter = std::make_unique<TBridgeFrameWriter>(FKey, bridge_link::FromBridge, nonce);
        FChallengeRead = true;
    } else {
        FReader->Feed(bytes.toStdString());
    }
    // One read can carry several frames or only part of one.
    for (TBridgeReadResult result = FReader->Next(); result.Frame; result = FReader->Next()) {
        if (result.Frame->Type != TBridgeFrameType::Ack)
            continue;
        if (const auto acked = DecodeAckPayload(result.Frame->Payload)) {
            FAcked = std::max(FAcked, *acked);
            ++FAcks;
        }
    }
}

QByteArray TBridgeClient::Send(TBridgeFrameType type, std::uint64_t messageId, const std::string& payload)
{
    const QByteArray bytes = QByteArray::fromStdString(FWriter->Write(type, messageId, payload));
    SendRaw(bytes);
    return bytes;
}

// Bypasses the writer, so replayed or malformed bytes use up no sequence number.
void TBridgeClient::SendRaw(const QByteArray& bytes)
{
    FSocket->write(bytes);
    FSocket->flush();
}

bool TBridgeClient::WaitForAck(std::uint64_t id)
{
    // An acknowledgement of 7 also answers a wait for 5.
    return RunUntil([&] { return FAcked >= id; });
}

bool TBridgeClient::WaitClosed()
{
    return RunUntil([&] { return FSocket->state() == QAbstractSocket::UnconnectedState; });
}

void TBridgeClient::Abort()
{
    FSocket->abort();
}

} // namespace tremlark

#include "BridgeConnection.h"

#include "BridgePicture.h"
#include "quake/TremlarkLog.h"
#include "quake/bridge/ListenAddress.h"
#include "quake/link/BridgePayload.h"
#include "quake/link/PeerMessages.h"

#include <QRandomGenerator>
#include <QTcpSocket>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <array>
#include <exception>
#include <limits>
#include <vector>

namespace tremlark::bridge {
namespace {

const QString Place = QStringLiteral("TBridgeListener.Connection");

std::string FreshNonce()
{
    std::array<quint32, bridge_link::NonceSize / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return std::string(reinterpret_cast<const char*>(words.data()), bridge_link::NonceSize);
}

// A bridge whose machine went away without a word would hold the link, and every new connection
// of it would be refused: the system probes an idle link and drops it about a minute after the
// peer stops answering.
void ProbeWhenIdle(QTcpSocket& socket)
{
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
#if defined(__linux__)
    const int fd = static_cast<int>(socket.socketDescriptor());
    const int idle = 30, interval = 10, count = 3;
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}

QString Refusal(TBridgeFrameError error, const QString& address)
{
    switch (error) {
    case TBridgeFrameError::BadTag:
        return QStringLiteral("refused a frame with a bad tag from %1: wrong key or a forgery").arg(address);
    case TBridgeFrameError::BadMagic:
        return QStringLiteral("refused a frame with a bad magic from %1: not the bridge link").arg(address);
    case TBridgeFrameError::TooLong:
        return QStringLiteral("refused a frame over %1 MiB from %2").arg(bridge_link::MaxPayload >> 20).arg(address);
    case TBridgeFrameError::WrongSequence:
        return QStringLiteral("refused a frame out of sequence from %1: a replayed or a lost frame").arg(address);
    case TBridgeFrameError::UnknownType:
        return QStringLiteral("refused a frame of an unknown type from %1").arg(address);
    case TBridgeFrameError::None:
        break;
    }
    return QStringLiteral("refused a frame from %1").arg(address);
}

} // namespace

TBridgeConnection::TBridgeConnection(QTcpSocket* socket, const std::string& key, qint64& handledId, IBridgeSink& sink,
                                     std::function<void(TBridgeConnection*)> ended, QObject* parent)
    : QObject(parent), FSocket(socket), FAddress(AddressText(socket->peerAddress(), socket->peerPort())),
      FHandledId(handledId), FSink(sink), FEnded(std::move(ended)),
      FReader(key, bridge_link::FromBridge, bridge_link::ZeroNonce),
      FWriter(key, bridge_link::FromEngine, bridge_link::ZeroNonce)
{
    FSocket->setParent(this);
    ProbeWhenIdle(*FSocket);
    connect(FSocket, &QTcpSocket::readyRead, this, &TBridgeConnection::Read);
    connect(FSocket, &QTcpSocket::disconnected, this, [this] {
        if (!FRefused)
            WriteInfoLog(Place, QStringLiteral("The bridge from %1 disconnected").arg(FAddress));
        FEnded(this);
    });
}

void TBridgeConnection::Start()
{
    WriteInfoLog(Place, QStringLiteral("A bridge connected from %1").arg(FAddress));
    try {
        const std::string nonce = FreshNonce();
        FSocket->write(QByteArray::fromStdString(FWriter.Write(TBridgeFrameType::Challenge, 0, nonce)));
        FWriter.SetNonce(nonce);
        FReader.SetNonce(nonce);
    } catch (const std::exception& e) {
        Refuse(QStringLiteral("no challenge for %1: %2").arg(FAddress, QString::fromUtf8(e.what())));
    }
}

bool TBridgeConnection::StillUp()
{
    if (FRefused)
        return false;
    // What came before the drop is read first, then the drop itself; a live bridge still sending
    // is left to the event loop after a few reads.
    for (int read = 0; read < 8 && FSocket->state() == QAbstractSocket::ConnectedState; ++read)
        if (!FSocket->waitForReadyRead(0))
            break;
    return FSocket->state() == QAbstractSocket::ConnectedState;
}

void TBridgeConnection::Close()
{
    FSocket->disconnect(this);
    // The last acknowledgements go out before the end, closed in order when the system took them.
    FSocket->flush();
    FSocket->disconnectFromHost();
    if (FSocket->state() != QAbstractSocket::UnconnectedState)
        FSocket->abort();
}

void TBridgeConnection::Read()
{
    const QByteArray bytes = FSocket->readAll();
    if (FRefused)
        return;
    std::vector<qint64> acks;
    QString why;
    try {
        FReader.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        for (auto result = FReader.Next(); !result.NeedsMore(); result = FReader.Next()) {
            if (result.Error != TBridgeFrameError::None) {
                why = Refusal(result.Error, FAddress);
                break;
            }
            FProven = true;
            if (!Handle(*result.Frame, why))
                break;
            acks.push_back(FHandledId);
        }
    } catch (const std::exception& e) {
        why = QStringLiteral("the frames from %1 cannot be read: %2").arg(FAddress, QString::fromUtf8(e.what()));
    }
    // The burst on the disk first: an acknowledged message is never asked for again.
    if (!acks.empty()) {
        try {
            FSink.KeepBridgeMessages();
            for (const qint64 ack : acks)
                FSocket->write(QByteArray::fromStdString(
                    FWriter.Write(TBridgeFrameType::Ack, 0, EncodeAckPayload(static_cast<std::uint64_t>(ack)))));
        } catch (const std::exception& e) {
            why = QStringLiteral("no acknowledgement for %1: %2").arg(FAddress, QString::fromUtf8(e.what()));
        }
    }
    if (!why.isEmpty())
        Refuse(why);
}

bool TBridgeConnection::Handle(const TBridgeFrame& frame, QString& why)
{
    if (frame.Type != TBridgeFrameType::Record && frame.Type != TBridgeFrameType::Picture &&
        frame.Type != TBridgeFrameType::PeerMessage) {
        why = QStringLiteral("refused a frame of type %1 from %2: the bridge does not send it")
                  .arg(static_cast<int>(frame.Type))
                  .arg(FAddress);
        return false;
    }
    if (frame.MessageId > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
        why = QStringLiteral("refused a frame from %1: its message id is out of range").arg(FAddress);
        return false;
    }
    const auto id = static_cast<qint64>(frame.MessageId);
    // A resend can only be of what the bridge still queues: an id further below the mark is a bridge
    // started again with its clock behind, whose messages are new. Skipping them would lose them
    // all without a trace.
    if (FHandledId - id > static_cast<qint64>(bridge_link::QueueBound)) {
        WriteInfoLog(Place, QStringLiteral("Message %1 from %2 is far below the last handled, %3: a bridge started "
                                           "again with its clock behind; its messages are taken as new")
                                .arg(id)
                                .arg(FAddress)
                                .arg(FHandledId));
        FSink.BridgeRunAnew(id);
        FHandledId = id - 1;
    }
    // A resend after a lost acknowledgement: acknowledged again, not handled again.
    if (id <= FHandledId) {
        WriteInfoLog(
            Place, QStringLiteral("Message %1 from %2 was handled already; acknowledged again").arg(id).arg(FAddress));
        return true;
    }
    try {
        HandleMessage(id, frame);
    } catch (const std::exception& e) {
        WriteErrorLog(Place,
                      QStringLiteral("message %1 from %2: %3").arg(id).arg(FAddress, QString::fromUtf8(e.what())));
    }
    // Handled, even when it failed: sending it again would fail the same way.
    FHandledId = id;
    return true;
}

void TBridgeConnection::HandleMessage(qint64 id, const TBridgeFrame& frame)
{
    switch (frame.Type) {
    case TBridgeFrameType::Record: {
        const QString record = QString::fromUtf8(frame.Payload.data(), static_cast<qsizetype>(frame.Payload.size()));
        if (record.isEmpty())
            FSink.PassBridgeMessage(id);
        else
            FSink.TakeBridgeRecord(id, record);
        return;
    }
    case TBridgeFrameType::Picture:
        if (const auto picture = DecodePicturePayload(frame.Payload))
            SaveBridgePicture(picture->ImageNumber, picture->Png, Place);
        else
            WriteErrorLog(
                Place,
                QStringLiteral("message %1 from %2: a picture of the wrong shape; not saved").arg(id).arg(FAddress));
        FSink.PassBridgeMessage(id);
        return;
    case TBridgeFrameType::PeerMessage: {
        const auto message = DecodePeerPayload(frame.Payload);
        if (!message)
            WriteErrorLog(
                Place,
                QStringLiteral("message %1 from %2: a peer message of the wrong shape; ignored").arg(id).arg(FAddress));
        // The bridge reads the list itself and sends its records: a data message has nothing to read.
        if (!message || message->Msg == peer_message::Data)
            FSink.PassBridgeMessage(id);
        else
            FSink.TakeBridgePeerMessage(id, *message);
        return;
    }
    default:
        return;
    }
}

void TBridgeConnection::Refuse(const QString& why)
{
    if (FRefused)
        return;
    FRefused = true;
    WriteErrorLog(Place, why);
    // The acknowledgements written so far still go; nothing more is read.
    FSocket->disconnectFromHost();
}

} // namespace tremlark::bridge

/*
 * Runs one client's WebSocket: it sends the start frame, pings at an interval, checks the pongs
 * and closes the connection on a timeout or a bad message. SendPing, CheckDeadline and OnText
 * share the latest ping id and the deadline of the oldest unanswered ping. Each way of ending goes
 * through MarkClosed, which clears FOpen; after that frames are no longer sent and incoming text
 * is ignored.
 */
#include "DmdataConnection.h"

#include "EmulatorLog.h"

#include <nlohmann/json.hpp>

#include <QWebSocket>

#include <exception>

namespace feedemulator {
namespace {

constexpr int CloseGraceMs = 5000;            // a peer that never answers our close frame is cut off after this
constexpr qsizetype LongestClientPingId = 64; // documented

} // namespace

TDmdataConnection::TDmdataConnection(QWebSocket* socket, int region, const TDmdataSocket& dmdataSocket,
                                     TDmdataPingRules rules, QObject* parent)
    : QObject(parent), FSocket(socket), FRegion(region), FSocketId(dmdataSocket.Id), FRules(rules)
{
    // Ties the socket's lifetime to this object, which deletes it as its child.
    FSocket->setParent(this);
    connect(FSocket, &QWebSocket::textMessageReceived, this, &TDmdataConnection::OnText);
    connect(FSocket, &QWebSocket::binaryMessageReceived, this,
            [this] { CloseWithError(QStringLiteral("Binary data is not accepted."), TDmdataError::InvalidData); });
    // After a close from this side FOpen is already false, so this late signal changes nothing.
    connect(FSocket, &QWebSocket::disconnected, this,
            [this] { MarkClosed(static_cast<int>(FSocket->closeCode()), FSocket->closeReason()); });
    // Set even when pinging is off, so that SetPinging can start the timer later.
    FPingTimer.setInterval(FRules.Interval);
    connect(&FPingTimer, &QTimer::timeout, this, &TDmdataConnection::SendPing);
    FDeadlineTimer.setSingleShot(true);
    connect(&FDeadlineTimer, &QTimer::timeout, this, &TDmdataConnection::CheckDeadline);
    SendText(DmdataStartFrame(dmdataSocket));
    if (FRules.Pinging)
        FPingTimer.start();
}

TDmdataConnection::~TDmdataConnection() = default;

// Text sent after closing is dropped without an error.
void TDmdataConnection::SendText(const QByteArray& text)
{
    if (FOpen)
        FSocket->sendTextMessage(QString::fromUtf8(text));
}

void TDmdataConnection::SetPinging(bool on)
{
    FRules.Pinging = on;
    if (!on) {
        // Silence: no pings and no deadline for one already sent.
        FPingTimer.stop();
        FDeadlineTimer.stop();
        // Cleared so that the first ping after pinging resumes starts a new deadline.
        FAwaitingPong = false;
    } else if (!FPingTimer.isActive()) {
        FPingTimer.start();
    }
}

void TDmdataConnection::SendPing()
{
    if (!FOpen)
        return;
    // The ids run 000001, 000002 and so on, and only the latest is kept for comparison.
    FLatestPingId = QString::number(++FPingCount).rightJustified(6, QLatin1Char('0'));
    // The deadline runs from the oldest ping still unanswered.
    if (!FAwaitingPong) {
        FAwaitingPong = true;
        FPongDue = QDeadlineTimer(FRules.Deadline);
        FDeadlineTimer.start(FRules.Deadline);
    }
    SendText(DmdataPingFrame(FLatestPingId));
    if (PingSent)
        PingSent(FLatestPingId);
}

void TDmdataConnection::CheckDeadline()
{
    if (!FOpen || !FAwaitingPong)
        return;
    // Qt's default timers may fire slightly early, so the clock decides. With 40 ms left the timer
    // is set to 41, and rounding does not wake it too soon again.
    if (!FPongDue.hasExpired()) {
        FDeadlineTimer.start(static_cast<int>(FPongDue.remainingTime()) + 1);
        return;
    }
    CloseWithError(QStringLiteral("Ping check timeout."), TDmdataError::PingTimeout);
}

void TDmdataConnection::OnText(const QString& text)
{
    if (!FOpen)
        return;
    try {
        const auto message = nlohmann::json::parse(text.toStdString(), nullptr, false);
        if (!message.is_object() || !message.contains("type") || !message["type"].is_string()) {
            CloseWithError(QStringLiteral("Invalid data."), TDmdataError::InvalidData);
            return;
        }
        const std::string type = message["type"].get<std::string>();
        std::optional<QString> pingId;
        if (message.contains("pingId") && message["pingId"].is_string())
            pingId = QString::fromStdString(message["pingId"].get<std::string>());
        if (type == "pong") {
            // A pong ignored here leaves the deadline running, so the connection can still time
            // out.
            if (IgnoreNextPong && IgnoreNextPong())
                return; // taken for a pong that never came
            // Only the latest id counts: with 000001 and 000002 both unanswered, a pong for 000001
            // closes the connection, and so does one without an id.
            if (!FAwaitingPong || pingId != FLatestPingId) {
                CloseWithError(QStringLiteral("The pingId does not match."), TDmdataError::PingIdMismatch);
                return;
            }
            FAwaitingPong = false;
            FDeadlineTimer.stop();
            if (PongTaken)
                PongTaken();
        } else if (type == "ping") {
            // Measured in UTF-8 bytes, not in characters. A ping without an id is answered too.
            if (pingId && pingId->toUtf8().size() > LongestClientPingId) {
                CloseWithError(QStringLiteral("The pingId is up to 64 bytes."), TDmdataError::InvalidData);
                return;
            }
            SendText(DmdataPongFrame(pingId));
        }
    } catch (const std::exception& error) {
        // Exceptions must not leave a Qt slot, so they end here and close the connection.
        LogError("TDmdataConnection.OnText", QString::fromUtf8(error.what()));
        CloseWithError(QStringLiteral("Invalid data."), TDmdataError::InvalidData);
    }
}

void TDmdataConnection::CloseWithError(const QString& message, TDmdataError code)
{
    if (!FOpen)
        return;
    // Must come before MarkClosed, since SendText drops text once FOpen is false.
    SendText(DmdataErrorFrame(message, code, true));
    FSocket->close(static_cast<QWebSocketProtocol::CloseCode>(static_cast<int>(code)), message);
    MarkClosed(static_cast<int>(code), message);
    // With the socket as context the timer dies with it, so the captured pointer is not used after
    // deletion.
    QTimer::singleShot(CloseGraceMs, FSocket, [socket = FSocket] { socket->abort(); });
}

void TDmdataConnection::Drop()
{
    if (!FOpen)
        return;
    // Marked first, so that the disconnect caused by abort does not replace this code and reason.
    MarkClosed(0, QStringLiteral("dropped"));
    FSocket->abort();
}

void TDmdataConnection::MarkClosed(int closeCode, const QString& reason)
{
    if (!FOpen)
        return;
    // Cleared before the signal, so Closed is emitted once even if a slot calls back into this
    // object.
    FOpen = false;
    FPingTimer.stop();
    FDeadlineTimer.stop();
    // A slot must not delete this object directly, because CloseWithError and Drop still use
    // FSocket afterwards.
    emit Closed(closeCode, reason);
}

} // namespace feedemulator

/*
 * Drives one WebSocket through a cycle of phases: Ask requests a target, Open starts the
 * handshake, and any failure leads through ScheduleNextTry and the retry timer back to Ask. Socket
 * errors, closes, watchdog timeouts and Reconnect meet in SocketFailed, which leaves the work to a
 * queued HandleFailure. Two checks keep late events out: the owner's answers must carry the
 * current FTry, and the socket's handlers compare their socket with FSocket. Stop ends the cycle
 * from whichever phase it is in.
 */
#include "FeedConnection.h"

#include "quake/TremlarkLog.h"
#include "wrenhttp/ExtraCaFile.h"

#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslError>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <algorithm>

namespace tremlark::feed {
namespace {

using std::chrono::milliseconds;

// QTimer takes an int. The cap of 24 hours is 86,400,000 ms, well inside its range, and a negative
// duration becomes 0.
int Ms(milliseconds value)
{
    return static_cast<int>(std::clamp<long long>(value.count(), 0, 24LL * 3600 * 1000));
}

QString PauseText(milliseconds wait)
{
    if (wait.count() <= 0)
        return QStringLiteral("trying again at once");
    // Rounded up, so that a pause never reads as 0 s: 3200 ms gives 4199 / 1000 = 4, and 1 ms
    // gives 1.
    return QStringLiteral("next try in %1 s").arg((wait.count() + 999) / 1000);
}

// The system's authorities and those of WRENPOST_CA_FILE, read afresh for each try so that a
// changed file counts; the peer is always verified.
QSslConfiguration TrustedConfiguration(QString& unreadFile)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = QString::fromStdString(wrenpost::ExtraCaFile());
    // A file that yields no certificate does not stop the try: the system's authorities stay in
    // the configuration, and the caller learns the path through unreadFile, which is otherwise
    // left as it was.
    if (!extra.isEmpty() && !config.addCaCertificates(extra, QSsl::Pem))
        unreadFile = extra;
    return config;
}

// Qt's texts may quote the address tried, and its query may hold a ticket: never logged.
QString WithoutQueries(QString text)
{
    // Cuts from a question mark to the next space or quote, so the rest of the message survives:
    // "/v2?ticket=abc refused" becomes "/v2 refused".
    static const QRegularExpression query(QStringLiteral(R"(\?[^\s"']*)"));
    return text.replace(query, QString());
}

// Empty for a plain close: Qt reports one for a connection that simply ended, too.
QString CloseText(const QWebSocket& socket)
{
    if (socket.closeCode() == QWebSocketProtocol::CloseCodeNormal && socket.closeReason().isEmpty())
        return {};
    // A code and a reason give, for example, "close code 1001 going away".
    QString text = QStringLiteral("close code %1").arg(int(socket.closeCode()));
    if (!socket.closeReason().isEmpty())
        text += QStringLiteral(" ") + socket.closeReason();
    return text;
}

} // namespace

// FBackoff reads the random source from FOptions, because options has been moved from by then.
// This needs FOptions to be declared before FBackoff in the class.
TFeedConnection::TFeedConnection(TFeedConnectionOptions options, QObject* parent)
    : QObject(parent), FOptions(std::move(options)), FBackoff(FOptions.BackoffRandom)
{
    FRetryTimer.setSingleShot(true);
    FRetryTimer.setTimerType(Qt::PreciseTimer); // never before its pause
    FWatchdog.setSingleShot(true);
    FHeldTimer.setSingleShot(true);
    connect(&FRetryTimer, &QTimer::timeout, this, &TFeedConnection::Ask);
    connect(&FHeldTimer, &QTimer::timeout, this, &TFeedConnection::MarkHeld);
    // One timer guards two phases: Open starts it with ConnectLimit, and the connected handler
    // restarts it with twice the heartbeat. The phase at the timeout tells which limit ran out.
    connect(&FWatchdog, &QTimer::timeout, this, [this] {
        if (FPhase == TPhase::Connecting)
            SocketFailed(FSocket,
                         QStringLiteral("no connection within %1 s").arg(FOptions.ConnectLimit.count() / 1000.0));
        else if (FPhase == TPhase::Connected)
            SocketFailed(FSocket,
                         QStringLiteral("nothing heard for %1 s").arg(2 * FOptions.Heartbeat.count() / 1000.0));
    });
    // Repeats, unlike the other timers. A ping sent does not restart the watchdog, only its pong
    // does: with a heartbeat of 60 s, pings go out every 60 s and silence ends the connection
    // after 120 s.
    connect(&FPingTimer, &QTimer::timeout, this, [this] {
        if (FSocket && FPhase == TPhase::Connected)
            FSocket->ping();
    });
}

TFeedConnection::~TFeedConnection()
{
    // The socket is a child; its signals must not reach a half-destroyed connection.
    if (FSocket)
        FSocket->disconnect(this);
}

void TFeedConnection::Info(const char* what, const QString& text) const
{
    WriteInfoLog(FOptions.LogPlace + u'.' + QLatin1String(what), FOptions.Name + QStringLiteral(": ") + text);
}

// The phase is set before the signal, so a slot that calls State or IsConnected sees the new one.
void TFeedConnection::SetPhase(TPhase phase)
{
    FPhase = phase;
    emit StateChanged();
}

QString TFeedConnection::State() const
{
    switch (FPhase) {
    case TPhase::Stopped:
        return QStringLiteral("stopped");
    case TPhase::Waiting: {
        // The deadline may have passed while the retry timer has yet to fire; the state then reads
        // as a try under way, not as "in 0 s".
        const qint64 left = std::max<qint64>(FNextTryAt.remainingTime(), 0);
        if (left == 0)
            return FEverConnected ? QStringLiteral("reconnecting") : QStringLiteral("connecting");
        return QStringLiteral("reconnecting in %1 s").arg((left + 999) / 1000);
    }
    case TPhase::Asking:
    case TPhase::Connecting:
        return FEverConnected ? QStringLiteral("reconnecting") : QStringLiteral("connecting");
    case TPhase::Connected:
        return QStringLiteral("connected");
    }
    return {};
}

void TFeedConnection::Start()
{
    if (FPhase != TPhase::Stopped)
        return;
    // Forgotten so that State says "connecting" again after a Stop. FTry is not reset: an answer
    // meant for a try before the Stop must not match a new one.
    FEverConnected = false;
    FBackoff.Reset();
    Ask();
}

void TFeedConnection::Stop()
{
    if (FPhase == TPhase::Stopped)
        return;
    FRetryTimer.stop();
    FWatchdog.stop();
    FPingTimer.stop();
    FHeldTimer.stop();
    // A HandleFailure already queued finds this false and returns; otherwise it would schedule a
    // try after the Stop.
    FFailurePending = false;
    ++FTry; // answers still on their way are for a try that no longer is
    DiscardSocket(true);
    Info("Stop", QStringLiteral("closed"));
    SetPhase(TPhase::Stopped);
}

void TFeedConnection::Ask()
{
    SetPhase(TPhase::Asking);
    // The owner may answer within the signal: nothing may follow it here.
    emit TargetWanted(++FTry);
}

void TFeedConnection::Open(quint64 tryId, const TFeedTarget& target)
{
    // The phase check also drops a second answer to the same try, since the first one has moved
    // the phase on.
    if (tryId != FTry || FPhase != TPhase::Asking)
        return;
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    // Qt ends a connection whose message passes its limit, and the provider sends every telegram on
    // both: one oversized message would drop both at once, and lose what came meanwhile. Qt's limit
    // is therefore above ours, and a message over ours is refused here with the connection kept.
    socket->setMaxAllowedIncomingFrameSize(QtLimitBytes);
    socket->setMaxAllowedIncomingMessageSize(QtLimitBytes);
    QString unreadFile;
    socket->setSslConfiguration(TrustedConfiguration(unreadFile));
    if (unreadFile.isEmpty()) {
        FUnreadCaFile.clear();
    } else if (unreadFile != FUnreadCaFile) {
        FUnreadCaFile = unreadFile; // said once, not at every try
        WriteErrorLog(FOptions.LogPlace + QStringLiteral(".Connect"),
                      QStringLiteral("No certificate authority read from %1 (WRENPOST_CA_FILE)").arg(unreadFile));
    }
    FSocket = socket;
    FFailurePending = false;
    FFailureReason.clear();

    // The handlers capture their own socket and compare it with FSocket, so a socket that has been
    // replaced cannot act on the present connection.
    connect(socket, &QWebSocket::connected, this, [this, socket] {
        if (socket != FSocket || FPhase != TPhase::Connecting)
            return;
        Info("Connect", FEverConnected ? QStringLiteral("connected again") : QStringLiteral("connected"));
        FEverConnected = true;
        // Each connection has to hold anew before it resets the backoff; one that drops before
        // that leaves the pauses growing.
        FHeld = false;
        FWatchdog.start(Ms(2 * FOptions.Heartbeat));
        if (FOptions.SendPings)
            FPingTimer.start(Ms(FOptions.Heartbeat));
        // The timers are started before the signals below, so that a slot calling Stop also stops
        // them.
        FHeldTimer.start(Ms(FOptions.HeldAfter));
        SetPhase(TPhase::Connected);
        emit Connected();
    });
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& message) {
        if (socket == FSocket && FPhase == TPhase::Connected)
            Deliver(message.toUtf8());
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray& message) {
        if (socket == FSocket && FPhase == TPhase::Connected)
            Deliver(message);
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (socket == FSocket && FPhase == TPhase::Connected)
            Heard();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] {
        if (socket->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
            WriteErrorLog(FOptions.LogPlace + QStringLiteral(".Message"),
                          FOptions.Name + QStringLiteral(": a message over %1 MiB refused").arg(MaxMessageBytes >> 20));
        SocketFailed(socket, CloseText(*socket));
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket] { SocketFailed(socket, socket->errorString()); });
    // Nothing here ignores the errors, so the handshake fails; this only puts the certificate's
    // exact faults into the reason.
    connect(socket, &QWebSocket::sslErrors, this, [this, socket](const QList<QSslError>& errors) {
        QStringList texts;
        for (const QSslError& e : errors)
            texts << e.errorString();
        SocketFailed(socket, texts.join(QStringLiteral("; ")));
    });

    QWebSocketHandshakeOptions handshake;
    handshake.setSubprotocols(target.Subprotocols);
    // The phase must be set before open: SocketFailed ignores a failure reported in any phase but
    // Connecting and Connected.
    SetPhase(TPhase::Connecting);
    FWatchdog.start(Ms(FOptions.ConnectLimit));
    socket->open(QNetworkRequest(target.Url), handshake);
}

void TFeedConnection::Deliver(const QByteArray& message)
{
    // Counted before the size check, as even a refused message shows that the connection is alive.
    Heard();
    // A message of exactly 16,777,216 bytes still passes. Text is measured in its UTF-8 form, as
    // the handler converts it first.
    if (static_cast<quint64>(message.size()) > MaxMessageBytes) {
        WriteErrorLog(FOptions.LogPlace + QStringLiteral(".Message"),
                      FOptions.Name + QStringLiteral(": a message over %1 MiB refused").arg(MaxMessageBytes >> 20));
        return;
    }
    emit MessageReceived(message);
}

void TFeedConnection::TryFailed(quint64 tryId, const QString& reason)
{
    if (tryId != FTry || FPhase != TPhase::Asking)
        return;
    ScheduleNextTry(QStringLiteral("no connection"), reason);
}

void TFeedConnection::MarkHeld()
{
    // FHeld makes this count once per connection, whether the timer or the owner calls first;
    // later calls leave the backoff alone.
    if (FPhase != TPhase::Connected || FHeld)
        return;
    FHeld = true;
    FBackoff.Reset();
}

// The socket is torn down on a later turn of the loop, so the owner may call this from a
// MessageReceived slot. The pause comes from the backoff, as for other failures.
void TFeedConnection::Reconnect(const QString& reason)
{
    if (FSocket && (FPhase == TPhase::Connected || FPhase == TPhase::Connecting))
        SocketFailed(FSocket, reason);
}

// The text must be UTF-8: the socket reports the bytes it took, which are compared with the size
// in bytes, not in characters. True means handed to the socket, not received by the service.
bool TFeedConnection::SendText(const QByteArray& text)
{
    if (!FSocket || FPhase != TPhase::Connected)
        return false;
    return FSocket->sendTextMessage(QString::fromUtf8(text)) == text.size();
}

void TFeedConnection::Heard()
{
    FWatchdog.start(Ms(2 * FOptions.Heartbeat));
}

void TFeedConnection::SocketFailed(QWebSocket* socket, const QString& reason)
{
    // The phase check matters after a failure has been handled or Stop was called: a late report
    // must not schedule a second try.
    if (!socket || socket != FSocket || (FPhase != TPhase::Connecting && FPhase != TPhase::Connected))
        return;
    if (FFailurePending) {
        // Qt reports a failure in more than one signal; each may say something of its own.
        if (FFailureReason.isEmpty())
            FFailureReason = reason;
        else if (!reason.isEmpty() && !FFailureReason.contains(reason))
            FFailureReason += QStringLiteral("; ") + reason;
        return;
    }
    FFailurePending = true;
    FFailureReason = reason;
    // Queued also because the caller is often a signal of the very socket that HandleFailure
    // aborts.
    QMetaObject::invokeMethod(this, &TFeedConnection::HandleFailure, Qt::QueuedConnection);
}

void TFeedConnection::HandleFailure()
{
    if (!FFailurePending)
        return;
    FFailurePending = false;
    if (FFailureReason.isEmpty())
        FFailureReason = QStringLiteral("closed");
    // Read now, since ScheduleNextTry changes the phase; it decides between "dropped" and "no
    // connection".
    const bool wasConnected = FPhase == TPhase::Connected;
    FWatchdog.stop();
    FPingTimer.stop();
    FHeldTimer.stop();
    DiscardSocket(false);
    ScheduleNextTry(wasConnected ? QStringLiteral("dropped") : QStringLiteral("no connection"), FFailureReason);
}

void TFeedConnection::DiscardSocket(bool closeFirst)
{
    QWebSocket* socket = FSocket;
    // Cleared and disconnected before closing, because abort and close make the socket emit
    // signals that would otherwise come back as a new failure.
    FSocket = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    if (closeFirst && socket->state() == QAbstractSocket::ConnectedState) {
        // Given a moment to say goodbye; it goes with this connection at the latest.
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        // For a peer that never answers the close. The socket is the timer's context, so nothing
        // fires if it has been deleted before.
        QTimer::singleShot(2000, socket, &QObject::deleteLater);
        socket->close(QWebSocketProtocol::CloseCodeNormal);
        return;
    }
    socket->abort();
    socket->deleteLater();
}

void TFeedConnection::ScheduleNextTry(const QString& failedLine, const QString& reason)
{
    const milliseconds wait = FBackoff.Next();
    const QString line =
        failedLine + QStringLiteral(" (") + WithoutQueries(reason) + QStringLiteral("); ") + PauseText(wait);
    // The text itself selects the log place, so "dropped" here must stay equal to the literal in
    // HandleFailure.
    Info(failedLine == QStringLiteral("dropped") ? "Drop" : "Retry", line);
    // Set before SetPhase, as a slot of StateChanged may call State, which reads this deadline.
    FNextTryAt = QDeadlineTimer(wait.count());
    SetPhase(TPhase::Waiting);
    // Even a pause of 0 goes through the event loop: an owner that answers TargetWanted with
    // TryFailed at once does not make Ask call itself.
    FRetryTimer.start(Ms(wait));
}

} // namespace tremlark::feed

#pragma once

// One WebSocket to a warning service, kept up on the event loop of the thread that owns it: a drop
// is tried again at once, then after the growing pauses of TReconnectBackoff; a connection that
// brings nothing for twice the provider's heartbeat counts as dropped. What to open is asked of the
// owner afresh for every try, since a ticket may serve one connection only.

#include "quake/feed/ReconnectBackoff.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>

class QWebSocket;

namespace tremlark::feed {

// Where one try connects.
struct TFeedTarget
{
    QUrl Url;
    QStringList Subprotocols; // offered in the handshake; empty: none
};

struct TFeedConnectionOptions
{
    QString Name;     // in log lines and the state: "tokyo"
    QString LogPlace; // the owner's class: lines go to LogPlace + ".Connect", ".Drop", ".Retry", ".Stop"
    // The provider's heartbeat: a connection that brings nothing for twice this is dropped.
    std::chrono::milliseconds Heartbeat{60000};
    // The provider sends no heartbeat of its own: the connection pings it at the heartbeat and
    // counts the pong as something heard.
    bool SendPings = false;
    // A connection up this long has held: the backoff starts again from its first pause.
    std::chrono::milliseconds HeldAfter{10000};
    // A try that has not connected by then has failed.
    std::chrono::milliseconds ConnectLimit{20000};
    std::function<double()> BackoffRandom; // for TReconnectBackoff; empty: the system's
};

class TFeedConnection : public QObject
{
    Q_OBJECT
public:
    // Larger messages are refused (Qt closes the connection on them).
    static constexpr quint64 MaxMessageBytes = quint64(16) << 20;
    // Where Qt itself ends the connection: what a connection may hold in memory.
    static constexpr quint64 QtLimitBytes = 2 * MaxMessageBytes;

    explicit TFeedConnection(TFeedConnectionOptions options, QObject* parent = nullptr);
    ~TFeedConnection() override;

    // Makes the first try at once; the connection is kept up until Stop.
    void Start();
    // Closes the connection; no try follows.
    void Stop();

    // The owner's answers to TargetWanted; an answer for an earlier try, or after Stop, is ignored.
    void Open(quint64 tryId, const TFeedTarget& target);
    // No target this time (no ticket, a refused key): backed off like a drop.
    void TryFailed(quint64 tryId, const QString& reason);

    // The connection brought what shows it works: the next drop is tried again at once.
    void MarkHeld();
    // Closes the open connection and tries again as after a drop.
    void Reconnect(const QString& reason);
    // On the open connection; false when none is open.
    bool SendText(const QByteArray& text);

    const QString& Name() const { return FOptions.Name; }
    bool IsConnected() const { return FPhase == TPhase::Connected; }
    // For the log page: "connecting", "connected", "reconnecting in 4 s", "stopped".
    QString State() const;

signals:
    // Asks the owner for the next try's target: answer with Open or TryFailed, now or later.
    void TargetWanted(quint64 tryId);
    void Connected();
    void MessageReceived(const QByteArray& message);
    void StateChanged();

private:
    // One message of the connection to its owner, unless it is over the limit.
    void Deliver(const QByteArray& message);
    enum class TPhase
    {
        Stopped,
        Waiting,    // for the next try
        Asking,     // the owner for a target
        Connecting, // the handshake
        Connected,
    };

    void SetPhase(TPhase phase);
    void Ask();
    void Heard();
    // The socket is gone or failing: noted once, handled on the next turn of the loop so that the
    // error Qt reports after the disconnection is part of the reason.
    void SocketFailed(QWebSocket* socket, const QString& reason);
    void HandleFailure();
    void DiscardSocket(bool closeFirst);
    void ScheduleNextTry(const QString& failedLine, const QString& reason);
    void Info(const char* what, const QString& text) const;

    TFeedConnectionOptions FOptions;
    TReconnectBackoff FBackoff;
    TPhase FPhase = TPhase::Stopped;
    quint64 FTry = 0;
    bool FEverConnected = false;
    bool FHeld = false;
    QPointer<QWebSocket> FSocket;
    bool FFailurePending = false;
    QString FFailureReason;
    QString FUnreadCaFile;
    QTimer FRetryTimer;
    QTimer FWatchdog;
    QTimer FPingTimer;
    QTimer FHeldTimer;
    QDeadlineTimer FNextTryAt;
};

} // namespace tremlark::feed

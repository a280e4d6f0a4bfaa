#pragma once

// The sockets DMDATA's REST API has started: each with its single-use ticket, what it takes, and
// its state (waiting for its WebSocket, open, closed), as socket.list shows them.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace feedemulator {

struct TDmdataSocket
{
    int Id = 0;
    QString Ticket;
    QStringList Classifications;
    std::optional<QStringList> Types; // none: every type of the classifications
    QString Test = QStringLiteral("no");
    QString FormatMode = QStringLiteral("raw");
    std::optional<QString> AppName;
    QString Status = QStringLiteral("waiting"); // waiting, open, closed
    QDateTime Start;
    std::optional<QDateTime> End;
    std::optional<QDateTime> Ping;
    QString IpAddress;
    std::optional<int> Region; // of its WebSocket, once open
    bool TicketUsed = false;

    QStringList Formats() const;
    bool Takes(const QString& classification, bool test) const;
};

class TDmdataSocketTable
{
public:
    static constexpr int TicketLifetimeSeconds = 300; // documented

    TDmdataSocket& Create(TDmdataSocket socket); // gives it an id, a ticket and its start time
    TDmdataSocket* Find(int id);
    // The socket whose ticket this is, if the ticket is unused and unexpired; it is used from now.
    TDmdataSocket* UseTicket(const QString& ticket);
    std::vector<const TDmdataSocket*> Newest() const; // newest first
    int CountWithStatus(const QString& status) const;
    int OpenConnections() const { return CountWithStatus(QStringLiteral("open")); }
    // Waiting or open: started and not closed.
    std::vector<const TDmdataSocket*> NotClosed() const;
    void Close(TDmdataSocket& socket);

private:
    int FNextId = 1;
    std::map<int, TDmdataSocket> FSockets;
};

} // namespace feedemulator

/*
 * Stores the started sockets in a map by id and moves them from waiting to closed; the step to
 * open is made by the code that accepts the WebSocket. Closed entries are never erased, so they
 * can still be listed. Ids only rise, which makes the map's order the order of creation.
 */
#include "DmdataSocketTable.h"

#include <QRandomGenerator>

namespace feedemulator {
namespace {

QString NewTicket()
{
    // Not a secret of any worth: the emulator's tickets only need to be unguessable by accident.
    QString ticket = QStringLiteral("Tik");
    // Each 64-bit number is padded to 16 hex digits, so a ticket has 3 + 4 * 16 = 67 characters.
    // Unpadded, a small number would shorten it.
    for (int i = 0; i < 4; ++i)
        ticket += QString::number(QRandomGenerator::global()->generate64(), 16).rightJustified(16, QLatin1Char('0'));
    return ticket;
}

} // namespace

QStringList TDmdataSocket::Formats() const
{
    if (FormatMode == QLatin1String("json"))
        return {QStringLiteral("json")};
    // Any mode other than "json" ends up here, the default "raw" among them.
    return {QStringLiteral("xml"), QStringLiteral("a/n"), QStringLiteral("binary")};
}

bool TDmdataSocket::Takes(const QString& classification, bool test) const
{
    if (!Classifications.contains(classification))
        return false;
    // Test telegrams need the setting "including"; ordinary ones pass whatever the setting is.
    return !test || Test == QLatin1String("including");
}

TDmdataSocket& TDmdataSocketTable::Create(TDmdataSocket socket)
{
    // Overwrites any id, ticket or start time the caller filled in. The returned reference stays
    // valid while the table lives, since std::map does not move its elements.
    socket.Id = FNextId++;
    socket.Ticket = NewTicket();
    socket.Start = QDateTime::currentDateTimeUtc();
    return FSockets[socket.Id] = std::move(socket);
}

TDmdataSocket* TDmdataSocketTable::Find(int id)
{
    auto found = FSockets.find(id);
    return found == FSockets.end() ? nullptr : &found->second;
}

TDmdataSocket* TDmdataSocketTable::UseTicket(const QString& ticket)
{
    if (ticket.isEmpty())
        return nullptr;
    for (auto& [id, socket] : FSockets) {
        if (socket.Ticket != ticket)
            continue;
        // Exactly 300 seconds is still in time; 301 is too late.
        const bool expired = socket.Start.secsTo(QDateTime::currentDateTimeUtc()) > TicketLifetimeSeconds;
        // Must be worked out before TicketUsed is set below, or no ticket would ever be usable.
        const bool usable = !socket.TicketUsed && !expired && socket.Status == QLatin1String("waiting");
        socket.TicketUsed = true; // single use, even when refused
        return usable ? &socket : nullptr;
    }
    return nullptr;
}

std::vector<const TDmdataSocket*> TDmdataSocketTable::Newest() const
{
    std::vector<const TDmdataSocket*> sockets;
    for (auto it = FSockets.rbegin(); it != FSockets.rend(); ++it)
        sockets.push_back(&it->second);
    return sockets;
}

int TDmdataSocketTable::CountWithStatus(const QString& status) const
{
    int count = 0;
    for (const auto& [id, socket] : FSockets)
        if (socket.Status == status)
            ++count;
    return count;
}

std::vector<const TDmdataSocket*> TDmdataSocketTable::NotClosed() const
{
    std::vector<const TDmdataSocket*> sockets;
    for (const auto& [id, socket] : FSockets)
        if (socket.Status != QLatin1String("closed"))
            sockets.push_back(&socket);
    return sockets;
}

void TDmdataSocketTable::Close(TDmdataSocket& socket)
{
    // A second call keeps the end time of the first, so closing the same socket by two routes does
    // no harm.
    if (socket.Status == QLatin1String("closed"))
        return;
    socket.Status = QStringLiteral("closed");
    socket.End = QDateTime::currentDateTimeUtc();
}

} // namespace feedemulator

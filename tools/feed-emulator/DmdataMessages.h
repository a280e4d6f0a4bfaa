#pragma once

// The text frames DMDATA's WebSocket sends: start, ping, pong, data and error, as documented.

#include "DmdataSocketTable.h"
#include "feedemulator/FeedEmulator.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace feedemulator {

// The documented error codes of the WebSocket; the emulator closes with the same number.
enum class TDmdataError
{
    MissingParameter = 4400,
    NoTicket = 4404,
    ConnectionsFull = 4409,
    ServerRestart = 4503,
    PingIdMismatch = 4640,
    InvalidData = 4641,
    ClosedByUser = 4808,
    ContractEnded = 4807,
    PingTimeout = 4891,
};

QString IsoTimeUtc(const QDateTime& time); // "2021-04-01T00:00:00.000Z"

QByteArray DmdataStartFrame(const TDmdataSocket& socket);
QByteArray DmdataPingFrame(const QString& pingId);
QByteArray DmdataPongFrame(const std::optional<QString>& pingId);
QByteArray DmdataErrorFrame(const QString& message, TDmdataError code, bool close);

struct TDmdataDataFrame
{
    QByteArray Text;
    QString Id;
};
// Throws std::invalid_argument when the telegram's document is not a JSON object.
TDmdataDataFrame DmdataDataFrame(const TDmdataTelegram& telegram);

} // namespace feedemulator

#pragma once

// DMDATA.JP's WebSocket (API v2): one text frame read as its "type" says, and the pong that answers
// a ping.

#include "quake/feed/FeedReport.h"
#include "quake/feed/FeedSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tremlark::feed {

// One text frame of DMDATA.JP's WebSocket (API v2), read as its "type" says.
struct TDmdataFrame
{
    enum class TType
    {
        Start,
        Ping,
        Pong,
        Data,
        Error,
        Other
    };
    TType Type = TType::Other;
    QString PingId;                    // ping: to be sent back in the pong
    QString Id;                        // data: the telegram's id, the same on every connection
    std::optional<TFeedReport> Report; // data: the early-warning report it carries, if it is one
    QString Note;                      // no report: why (another kind of telegram...); error: its text
    bool IdMatchesBody = false;        // data: the id is the SHA-384 of the body, as the service documents
    bool CloseRequested = false;       // error: the service closes the connection after it
};

// Throws std::runtime_error with a message fit for an error-log line for a frame that cannot be
// read (not JSON, a data frame whose body cannot be decoded, a body over 16 MiB once inflated...).
TDmdataFrame ReadDmdataFrame(const QByteArray& frame, const TFeedReaderOptions& options);

// The pong that answers a ping.
QByteArray DmdataPong(const QString& pingId);

} // namespace tremlark::feed

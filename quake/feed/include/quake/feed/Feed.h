#pragma once

// A warning service heard directly: its connections, kept up on the engine's event loop, and the
// reports they bring, each handed on once.

#include "quake/feed/FeedReport.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace tremlark::feed {

class TFeed : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~TFeed() override = default;

    // Opens the connections; they are kept up until Stop.
    virtual void Start() = 0;
    // Closes the connections, and what the provider keeps for them, within a few seconds. Once.
    virtual void Stop() = 0;
    // One text per connection for the log page, such as "DMDATA tokyo: connected".
    virtual QStringList ConnectionStates() const = 0;
    // The user's place, the agency's sub-area code, that the next messages are read for: it moves
    // when the receiver tells another, so that a record never pairs two places.
    void SetAreaCode(int code) { FAreaCode = code; }
    int AreaCode() const { return FAreaCode; }

private:
    int FAreaCode = 350;

signals:
    // A report not handed on before in this run; the engine's checks come after.
    void ReportArrived(const tremlark::feed::TFeedReport& report);
    // A connection's state changed: ConnectionStates tells the new ones.
    void StatesChanged();
};

} // namespace tremlark::feed

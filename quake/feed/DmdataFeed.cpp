/*
 * Keeps one WebSocket going for each configured host and drops the copy of a telegram that a
 * second region brings. Start has the pool close sockets an earlier run left; CleanedUp then
 * starts the connections, whose TargetWanted leads to a ticket request and, through Ticketed, to
 * Open. Blocking REST calls run on the pool and post their results back to this object's thread,
 * so the region state and most flags need no lock; the ids of open sockets, which both sides
 * touch, sit under a mutex. Stop ends the connections and closes the sockets still in that set.
 */
#include "DmdataFeed.h"

#include "DmdataRest.h"
#include "quake/TremlarkLog.h"
#include "quake/feed/DmdataFrame.h"

#include <QMetaObject>

#include <exception>

namespace tremlark::feed {
namespace {

constexpr char Place[] = "TDmdataFeed";

QString PlaceOf(const char* what)
{
    return QLatin1String(Place) + u'.' + QLatin1String(what);
}

QString RegionName(int index)
{
    static const char* const names[] = {"tokyo", "osaka"};
    return index < 2 ? QString::fromLatin1(names[index]) : QStringLiteral("region%1").arg(index + 1);
}

// The ticket's path and query on the region's own host.
QUrl OnHost(const QUrl& ticketUrl, const QUrl& host)
{
    QUrl url = ticketUrl;
    url.setScheme(host.scheme());
    url.setHost(host.host());
    // A host without a port gives -1 here, which removes the ticket url's own port instead of
    // keeping it.
    url.setPort(host.port());
    return url;
}

} // namespace

TDmdataFeed::TDmdataFeed(TFeedSettings settings, QString apiKey, TFeedOptions options, QObject* parent)
    : TFeed(parent), FSettings(std::move(settings)), FApiKey(std::move(apiKey)), FOptions(std::move(options))
{
    SetAreaCode(FSettings.AreaCode);
    // At most four blocking tasks run side by side; a further one waits in the pool's queue, and
    // Stop's deadline runs on meanwhile.
    FPool.setMaxThreadCount(4);
    for (int i = 0; i < FOptions.DmdataWsHosts.size(); ++i) {
        TRegion region;
        region.Name = RegionName(i);
        region.Host = QUrl(FOptions.DmdataWsHosts[i]);
        TFeedConnectionOptions connection;
        connection.Name = region.Name;
        connection.LogPlace = QLatin1String(Place);
        connection.Heartbeat = FOptions.DmdataHeartbeat;
        connection.HeldAfter = FOptions.HeldAfter;
        connection.BackoffRandom = FOptions.BackoffRandom;
        region.Connection = new TFeedConnection(std::move(connection), this);
        // The handlers capture the index, not the region: push_back moves the element, and may
        // move the others when the vector grows, so a reference taken here would dangle.
        connect(region.Connection, &TFeedConnection::TargetWanted, this,
                [this, i](quint64 tryId) { TargetWanted(i, tryId); });
        connect(region.Connection, &TFeedConnection::MessageReceived, this,
                [this, i](const QByteArray& message) { MessageReceived(i, message); });
        connect(region.Connection, &TFeedConnection::StateChanged, this, &TFeed::StatesChanged);
        FRegions.push_back(std::move(region));
    }
}

TDmdataFeed::~TDmdataFeed()
{
    if (FStarted && !FStopped)
        Stop();
    // The closes of Stop are bounded by their own limit; whatever runs past it is cut short.
    FPool.waitForDone(static_cast<int>(FOptions.StopWait.count()) + 2000);
    // The tasks use this object and its flag, so the pool must be empty before the members go;
    // setting the flag ends an exchange that is still running.
    FAbort = true;
    FPool.waitForDone();
}

void TDmdataFeed::Run(std::function<void()> work)
{
    FPool.start([work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            WriteErrorLog(PlaceOf("Socket"), QString::fromUtf8(e.what()));
        }
    });
}

void TDmdataFeed::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    FCleaning = true;
    emit StatesChanged();
    // An earlier run's sockets count against the contract's connections until closed.
    const TDmdataRest rest(FOptions.DmdataApiHost, FApiKey, FOptions.RequestLimit, &FAbort);
    const QString appName = FOptions.AppName;
    Run([this, rest, appName] {
        // A list that failed on a later page still holds the ids of the pages before it, and those
        // are closed all the same.
        const TDmdataSocketList list = rest.OpenSockets(appName);
        int closed = 0;
        QString trouble = list.Ok() ? QString() : QStringLiteral("socket.list: ") + list.Text();
        for (const QString& id : list.Ids) {
            const TDmdataAnswer answer = rest.CloseSocket(id);
            if (answer.Ok())
                ++closed;
            else
                trouble = QStringLiteral("socket.close %1: %2").arg(id, answer.Text());
        }
        const bool keyRefused = list.KeyRefused();
        QMetaObject::invokeMethod(
            this,
            [this, closed, trouble, keyRefused] {
                if (keyRefused) {
                    // Marked as said here, so that the regions' own tickets, refused for the same
                    // key, do not log it again.
                    FKeyRefusedSaid = true;
                    WriteErrorLog(PlaceOf("Socket"),
                                  QStringLiteral("DMDATA refused the API key (%1): check DmdataKey.txt").arg(trouble));
                }
                CleanedUp(closed, keyRefused ? QString() : trouble);
            },
            Qt::QueuedConnection);
    });
}

void TDmdataFeed::CleanedUp(int closed, const QString& trouble)
{
    FCleaning = false;
    // Stop came while the cleaning ran; starting the connections now would undo it.
    if (FStopped)
        return;
    if (!trouble.isEmpty())
        WriteErrorLog(PlaceOf("Socket"), QStringLiteral("Closing an earlier run's sockets: ") + trouble);
    if (closed > 0)
        WriteInfoLog(PlaceOf("Socket"), QStringLiteral("closed %1 socket(s) an earlier run left open").arg(closed));
    // A failed list or close does not hold the connections back. They start after the cleaning
    // because it picks sockets by app name, and a new socket of this run would match too.
    for (TRegion& region : FRegions)
        region.Connection->Start();
}

bool TDmdataFeed::Opened(const QString& id)
{
    // The check and the insert share one lock with Stop's copy of the set, so a new id is either
    // in that copy or refused here, and no socket slips between the two.
    std::lock_guard lock(FSocketsMutex);
    if (FStopping)
        return false;
    FOpenSockets.insert(id);
    return true;
}

void TDmdataFeed::Closed(const QString& id)
{
    std::lock_guard lock(FSocketsMutex);
    FOpenSockets.erase(id);
}

void TDmdataFeed::TargetWanted(int region, quint64 tryId)
{
    // The region's previous socket is closed first: a dropped one may still count as open.
    const QString previous = FRegions[region].Socket;
    // Cleared at once, so that a further try does not close the same socket again if this one
    // yields no ticket.
    FRegions[region].Socket.clear();
    const TDmdataRest rest(FOptions.DmdataApiHost, FApiKey, FOptions.RequestLimit, &FAbort);
    const TDmdataSocketRequest request{FSettings.Classification, FSettings.Training, FOptions.AppName};
    Run([this, rest, request, previous, region, tryId] {
        // A close that fails leaves the id in the set, and Stop tries it once more.
        if (!previous.isEmpty() && rest.CloseSocket(previous).Ok())
            Closed(previous);
        TDmdataTicket ticket = rest.StartSocket(request);
        if (ticket.Ok() && !ticket.SocketId.isEmpty() && !Opened(ticket.SocketId)) {
            // Stopped while it was made: it goes at once.
            if (rest.CloseSocket(ticket.SocketId).Ok())
                Closed(ticket.SocketId);
            return;
        }
        QMetaObject::invokeMethod(
            this, [this, region, tryId, ticket] { Ticketed(region, tryId, ticket); }, Qt::QueuedConnection);
    });
}

void TDmdataFeed::Ticketed(int region, quint64 tryId, const TDmdataTicket& ticket)
{
    TRegion& r = FRegions[region];
    // A ticket posted just before Stop is dropped here; the id it carries went into the set before
    // Stop copied it.
    if (FStopped)
        return;
    if (!ticket.Ok()) {
        if (ticket.KeyRefused()) {
            // Said once; the tries go on behind the growing pauses, in case the key comes back.
            if (!FKeyRefusedSaid)
                WriteErrorLog(
                    PlaceOf("Socket"),
                    QStringLiteral("DMDATA refused the API key (%1): check DmdataKey.txt").arg(ticket.Text()));
            FKeyRefusedSaid = true;
        } else if (ticket.Text() != r.LastTrouble) {
            // The same trouble at every try is said once; the tries' own lines tell the rest.
            r.LastTrouble = ticket.Text();
            WriteErrorLog(PlaceOf("Socket"), QStringLiteral("%1: socket.start: %2").arg(r.Name, ticket.Text()));
        }
        r.Connection->TryFailed(tryId, QStringLiteral("socket.start: ") + ticket.Text());
        return;
    }
    // A good ticket ends the silence: the next refusal or trouble is logged again, even with the
    // same text as before.
    FKeyRefusedSaid = false;
    r.LastTrouble.clear();
    r.Socket = ticket.SocketId;
    r.Connection->Open(tryId,
                       {OnHost(ticket.Url, r.Host),
                        ticket.Protocols.isEmpty() ? QStringList{QStringLiteral("dmdata.v2")} : ticket.Protocols});
}

void TDmdataFeed::MessageReceived(int region, const QByteArray& message)
{
    TRegion& r = FRegions[region];
    TDmdataFrame frame;
    try {
        // The area code is read anew for each frame, so a change applies from the next telegram
        // on. A frame that cannot be read is logged and dropped before its id is taken, which
        // leaves the other region's copy a chance.
        frame = ReadDmdataFrame(message, {AreaCode()});
    } catch (const std::exception& e) {
        WriteErrorLog(PlaceOf("Frame"), r.Name + QStringLiteral(": ") + QString::fromUtf8(e.what()));
        return;
    }
    switch (frame.Type) {
    case TDmdataFrame::TType::Start:
        // Not yet a sign that it holds: a service that closes right after its start is backed off.
        break;
    case TDmdataFrame::TType::Ping:
        r.Connection->MarkHeld();
        if (!r.Connection->SendText(DmdataPong(frame.PingId)))
            WriteErrorLog(PlaceOf("Frame"), r.Name + QStringLiteral(": the pong could not be sent"));
        break;
    case TDmdataFrame::TType::Data:
        r.Connection->MarkHeld();
        // FTaken is shared by the regions: if tokyo brings an id first, osaka's copy stops here.
        // MarkHeld comes before this test, so the slower connection counts as holding even when
        // its telegrams are all repeats.
        if (!frame.Id.isEmpty() && !FTaken.Take(frame.Id))
            break;
        if (frame.Report) {
            TFeedReport report = *frame.Report;
            report.Source = QStringLiteral("DMDATA");
            if (report.TelegramId.isEmpty())
                report.TelegramId = frame.Id;
            emit ReportArrived(report);
        } else {
            // A telegram the service sent for this classification but no report came of: were its
            // format ever to change, every warning would go this way, so each one is said.
            WriteInfoLog(PlaceOf("Frame"), r.Name + QStringLiteral(": a telegram not taken: ") + frame.Note);
        }
        break;
    case TDmdataFrame::TType::Error:
        WriteErrorLog(PlaceOf("Frame"), r.Name + QStringLiteral(": the service's error: ") + frame.Note);
        // Without the close flag the error is logged and the connection is left as it is.
        if (frame.CloseRequested)
            r.Connection->Reconnect(QStringLiteral("the service's error: ") + frame.Note);
        break;
    case TDmdataFrame::TType::Pong:
    case TDmdataFrame::TType::Other:
        break;
    }
}

void TDmdataFeed::Stop()
{
    if (!FStarted || FStopped)
        return;
    // Set before the connections stop, so that results still queued from the pool return without
    // starting or opening anything.
    FStopped = true;
    for (TRegion& region : FRegions)
        region.Connection->Stop();
    std::set<QString> sockets;
    {
        std::lock_guard lock(FSocketsMutex);
        FStopping = true;
        sockets = FOpenSockets;
    }
    emit StatesChanged();
    if (sockets.empty())
        return;
    // So that a restart finds the contract's connections free.
    TDmdataRest rest(FOptions.DmdataApiHost, FApiKey, FOptions.StopWait, &FAbort);
    // One deadline covers all the closes, and time spent queued in the pool counts too. With a
    // StopWait of 3000 ms and a first close that took 1200 ms, the second request gets at most
    // 1800 ms.
    const auto deadline = std::chrono::steady_clock::now() + FOptions.StopWait;
    Run([this, rest, sockets, deadline]() mutable {
        int closed = 0;
        QString trouble;
        // The loop walks its own copy of the ids, so Closed may erase from the shared set
        // meanwhile.
        for (const QString& id : sockets) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                trouble = QStringLiteral("no time left for socket %1").arg(id);
                break;
            }
            rest.SetLimit(left);
            const TDmdataAnswer answer = rest.CloseSocket(id);
            if (answer.Ok()) {
                Closed(id);
                ++closed;
            } else {
                trouble = QStringLiteral("socket.close %1: %2").arg(id, answer.Text());
            }
        }
        // Written here: the event loop may be gone by now.
        if (!trouble.isEmpty())
            WriteErrorLog(PlaceOf("Stop"), QStringLiteral("Closing this run's sockets: ") + trouble);
        WriteInfoLog(PlaceOf("Stop"), QStringLiteral("closed %1 of %2 socket(s)").arg(closed).arg(sockets.size()));
    });
}

QStringList TDmdataFeed::ConnectionStates() const
{
    QStringList states;
    // During the cleaning the connections are not started yet, so their own state would not show
    // that work is under way.
    for (const TRegion& region : FRegions)
        states << QStringLiteral("DMDATA %1: %2")
                      .arg(region.Name,
                           FCleaning && !FStopped ? QStringLiteral("connecting") : region.Connection->State());
    return states;
}

} // namespace tremlark::feed

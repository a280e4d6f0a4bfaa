/*
 * Keeps one WebSocket connection and turns its early warnings into ReportArrived, while a second
 * path fetches missed ones over HTTP. On Connected, control goes from HistoryWanted through the
 * timer to SendHistoryRequest, whose request runs on a pool thread, then back to HistoryAnswered
 * and TakeHistory, or to the timer again after a 429. Both paths share FTaken, so a warning that
 * comes both ways is emitted once while its id is remembered. Start works once, and Stop is final.
 */
#include "P2pquakeFeed.h"

#include "quake/Clock.h"
#include "quake/TremlarkLog.h"
#include "quake/feed/P2pquakeMessage.h"
#include "wrenhttp/Exchange.h"
#include "wrenhttp/RetryAfter.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>

namespace tremlark::feed {
namespace {

using std::chrono::milliseconds;

constexpr char Place[] = "TP2pquakeFeed";
constexpr int EarlyWarningCode = 556;

QString PlaceOf(const char* what)
{
    return QLatin1String(Place) + u'.' + QLatin1String(what);
}

QString Reports(int count)
{
    return count == 1 ? QStringLiteral("1 missed report") : QStringLiteral("%1 missed reports").arg(count);
}

} // namespace

// Members are initialised in their declared order, so FOptions must stay declared before
// FHistoryBackoff, which copies BackoffRandom from it. A negative freshMinutes counts as 0.
TP2pquakeFeed::TP2pquakeFeed(TFeedSettings settings, int freshMinutes, TFeedOptions options, QObject* parent)
    : TFeed(parent), FSettings(std::move(settings)), FFreshMinutes(std::max(freshMinutes, 0)),
      FOptions(std::move(options)), FHistoryBackoff(FOptions.BackoffRandom)
{
    SetAreaCode(FSettings.AreaCode);
    FPool.setMaxThreadCount(1);
    FHistoryTimer.setSingleShot(true);
    // A coarse timer may fire a little early, and a history request before its wait is refused again.
    FHistoryTimer.setTimerType(Qt::PreciseTimer);
    connect(&FHistoryTimer, &QTimer::timeout, this, &TP2pquakeFeed::SendHistoryRequest);

    TFeedConnectionOptions connection;
    connection.Name = QStringLiteral("p2pquake");
    connection.LogPlace = QLatin1String(Place);
    connection.Heartbeat = FOptions.P2pquakeHeartbeat;
    connection.SendPings = true;
    connection.HeldAfter = FOptions.HeldAfter;
    connection.BackoffRandom = FOptions.BackoffRandom;
    FConnection = new TFeedConnection(std::move(connection), this);
    connect(FConnection, &TFeedConnection::TargetWanted, this, [this](quint64 tryId) {
        // The host option also serves the history request, so the scheme is replaced here after
        // the path is appended.
        QUrl url(FOptions.P2pquakeHost + QStringLiteral("/v2/ws"));
        url.setScheme(QStringLiteral("wss"));
        FConnection->Open(tryId, {url, {}});
    });
    connect(FConnection, &TFeedConnection::Connected, this, &TP2pquakeFeed::HistoryWanted);
    connect(FConnection, &TFeedConnection::MessageReceived, this, &TP2pquakeFeed::MessageReceived);
    connect(FConnection, &TFeedConnection::StateChanged, this, &TFeed::StatesChanged);
}

TP2pquakeFeed::~TP2pquakeFeed()
{
    if (FStarted && !FStopped)
        Stop();
    // Set here as well because Stop may have been skipped. The wait must end before the members
    // go, since the running task uses FAbort and this.
    FAbort = true;
    FPool.waitForDone();
}

void TP2pquakeFeed::Start()
{
    // FStarted stays true after Stop, so a stopped feed cannot be started again.
    if (FStarted)
        return;
    FStarted = true;
    FConnection->Start();
}

void TP2pquakeFeed::Stop()
{
    if (!FStarted || FStopped)
        return;
    // An answer already on its way still reaches HistoryAnswered, which drops it on seeing this
    // flag.
    FStopped = true;
    FHistoryTimer.stop();
    FAbort = true; // a history request running now is of no use any more
    FConnection->Stop();
}

QStringList TP2pquakeFeed::ConnectionStates() const
{
    return {QStringLiteral("P2P: ") + FConnection->State()};
}

void TP2pquakeFeed::MessageReceived(const QByteArray& message)
{
    TP2pquakeItem item;
    try {
        item = ReadP2pquakeMessage(message, {AreaCode()});
    } catch (const std::exception& e) {
        WriteErrorLog(PlaceOf("Message"), QString::fromUtf8(e.what()));
        return;
    }
    // Comes before the filters, so a duplicate or a message of another code counts too; one that
    // cannot be read does not.
    FConnection->MarkHeld();
    // Ids of other codes are remembered as well and use up room in FTaken, which holds 1000.
    if (!item.Id.isEmpty() && !FTaken.Take(item.Id))
        return;
    if (item.Code != EarlyWarningCode || !item.Report)
        return;
    TFeedReport report = *item.Report;
    report.Source = QStringLiteral("P2P");
    if (report.TelegramId.isEmpty())
        report.TelegramId = item.Id;
    emit ReportArrived(report);
}

void TP2pquakeFeed::HistoryWanted()
{
    // Set before the busy test, so that a connect during a running request or a wait is not lost.
    FHistoryWanted = true;
    if (FHistoryBusy)
        return; // asked again once the running request has its answer
    FHistoryBusy = true;
    FHistoryRefusals = 0;
    FHistoryBackoff.Reset();
    // P2P allows 60 history requests a minute: a burst of reconnects must not make a burst of them.
    const auto due = FLastHistoryAt + FOptions.HistorySpacing;
    const auto now = std::chrono::steady_clock::now();
    // Rounded up so the timer does not fire before the spacing is over: with 499.6 ms left it gets
    // 500. A due time already past gives 0, which sends on the next pass of the event loop.
    FHistoryTimer.start(due > now ? static_cast<int>(std::chrono::ceil<milliseconds>(due - now).count()) : 0);
}

void TP2pquakeFeed::SendHistoryRequest()
{
    if (FStopped)
        return;
    // Connects up to this moment are served by this request; a later one sets the flag again and
    // brings another round.
    FHistoryWanted = false;
    FLastHistoryAt = std::chrono::steady_clock::now();
    const std::string url =
        (FOptions.P2pquakeHost + QStringLiteral("/v2/history?codes=%1&limit=100").arg(EarlyWarningCode)).toStdString();
    const long limit = static_cast<long>(FOptions.RequestLimit.count());
    // The task gets copies of the address and the limit, and of the object's fields it touches
    // FAbort alone, which is atomic.
    FPool.start([this, url, limit] {
        const wrenpost::TExchange exchange = wrenpost::RunExchange(
            nullptr, limit, &FAbort, [&](wrenpost::THttpClient& client) { return client.Get(url); });
        THistoryAnswer answer;
        answer.Status = exchange.Status;
        answer.Body = exchange.Body;
        answer.Failure = exchange.Failure;
        // Retry-After may hold a date instead of seconds, hence the wall clock here and not the
        // steady one.
        if (exchange.Status == 429)
            answer.RetryAfter = wrenpost::RetryAfterWait(exchange.Headers, std::chrono::system_clock::now());
        // Queued, so the answer is handled in this object's thread and the history flags and
        // FTaken need no lock.
        QMetaObject::invokeMethod(
            this, [this, answer] { HistoryAnswered(answer); }, Qt::QueuedConnection);
    });
}

void TP2pquakeFeed::HistoryAnswered(const THistoryAnswer& answer)
{
    if (FStopped)
        return;
    if (answer.Status == 429) {
        ++FHistoryRefusals;
        milliseconds wait = answer.RetryAfter ? *answer.RetryAfter : FHistoryBackoff.Next();
        // The first backoff step after a reset is 0, so without Retry-After the spacing sets that
        // wait.
        wait = std::max(wait, FOptions.HistorySpacing);
        // Past the freshness window there is nothing left to take.
        if (FHistoryRefusals > MaxHistoryRefusals || wait > std::chrono::minutes(std::max(FFreshMinutes, 1))) {
            WriteErrorLog(PlaceOf("History"),
                          QStringLiteral("history: refused %1 time(s) (429); missed reports not asked for")
                              .arg(FHistoryRefusals));
        } else {
            WriteInfoLog(
                PlaceOf("History"),
                QStringLiteral("history: refused (429); asking again in %1 s").arg((wait.count() + 999) / 1000));
            // FHistoryBusy stays true through the wait, so a reconnect meanwhile cannot start a
            // second request.
            FHistoryTimer.start(static_cast<int>(wait.count()));
            return;
        }
    } else if (answer.Status == 0) {
        WriteErrorLog(PlaceOf("History"),
                      QStringLiteral("history: no answer: ") + QString::fromStdString(answer.Failure));
    } else if (answer.Status < 200 || answer.Status > 299) {
        WriteErrorLog(PlaceOf("History"), QStringLiteral("history: answered %1").arg(answer.Status));
    } else {
        TakeHistory(answer.Body);
    }
    // Reached by success and failure alike: apart from a 429, a failed request is not repeated
    // until another connect asks.
    FHistoryBusy = false;
    // A connect while the request ran: what it missed may be newer than the answer.
    if (FHistoryWanted)
        HistoryWanted();
}

void TP2pquakeFeed::TakeHistory(const std::string& body)
{
    QList<TP2pquakeItem> items;
    int unreadable = 0;
    try {
        items = ReadP2pquakeHistory(QByteArray::fromStdString(body), {AreaCode()}, &unreadable);
    } catch (const std::exception& e) {
        WriteErrorLog(PlaceOf("History"), QStringLiteral("history: ") + QString::fromUtf8(e.what()));
        return;
    }
    // The product is taken in 64 bits; a window of 10 minutes puts the limit 600000 ms back, and a
    // warning exactly on it is still taken.
    const qint64 freshFrom = Now().toMSecsSinceEpoch() - qint64(FFreshMinutes) * 60 * 1000;
    int taken = 0;
    int stale = 0;
    for (const TP2pquakeItem& item : items) {
        // Contains looks without remembering, so a stale warning takes no place in FTaken; Take
        // follows once the age test is passed.
        if (item.Code != EarlyWarningCode || !item.Report || FTaken.Contains(item.Id))
            continue;
        if (item.TimeMs < freshFrom) {
            ++stale;
            continue;
        }
        if (!item.Id.isEmpty())
            FTaken.Take(item.Id);
        TFeedReport report = *item.Report;
        report.Source = QStringLiteral("P2P");
        if (report.TelegramId.isEmpty())
            report.TelegramId = item.Id;
        ++taken;
        emit ReportArrived(report);
    }
    // Written even when nothing was missed, as "history: 0 missed reports taken".
    QString line = QStringLiteral("history: ") + Reports(taken) + QStringLiteral(" taken");
    if (stale > 0)
        line += QStringLiteral(", %1 older than %2 min left").arg(stale).arg(FFreshMinutes);
    if (unreadable > 0)
        line += QStringLiteral(", %1 unreadable").arg(unreadable);
    WriteInfoLog(PlaceOf("History"), line);
}

} // namespace tremlark::feed

#include "quake/engine/PostingHost.h"

#include "common/AppFolder.h"
#include "platform/ProtectedTextFile.h"
#include "quake/Clock.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkLog.h"
#include "wrenpost2/HttpClient.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>

#include <exception>
#include <filesystem>

namespace tremlark {
namespace {

QString What(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

std::filesystem::path FilePath(const QString& path)
{
    return std::filesystem::path(path.toStdString());
}

void ReplaceTokenFile(const std::filesystem::path& file, const std::string& json)
{
    if (!json.empty())
        platform::WriteProtectedText(file, json);
}

// An automatic post is given up half a minute after it was handed over.
constexpr auto PostDeadline = std::chrono::seconds(30);

// Longest a closing program waits for a post in flight: a refresh, an upload and the post, each
// within the exchange time-outs.
qint64 WorkerWaitMs()
{
    const wrenpost::THttpTimeouts& limits = wrenpost::HttpTimeouts();
    return 3 * (limits.ConnectMs + 1000LL * limits.IdleSeconds);
}

} // namespace

TPostingHost::TPostingHost(TPostingView* view, QObject* parent) : QObject(parent), FView(view)
{
    FTimer1.setInterval(250);
    connect(&FTimer1, &QTimer::timeout, this, &TPostingHost::PollTick);
}

TPostingHost::~TPostingHost()
{
    try {
        if (FWrenpost2 && FWrenpost2->WorkersRunning()) {
            // Its worker still uses it: leave it to the end of the process rather than free it.
            static_cast<void>(FWrenpost2.release());
            WriteErrorLog(QStringLiteral("TOptionsForm.FormDestroy"), QStringLiteral("a post is still in flight"));
        }
        FWrenpost2.reset();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.FormDestroy"), What(e));
    }
}

void TPostingHost::CreateClient()
{
    FWrenpost2.reset();
    try {
        FDispatcher.Ledger().Open(AppFilePath(QStringLiteral("TremlarkQuota.json")));
        v1TokenJson = AppFilePath(QStringLiteral("v1_Tokens.json"));
        v2TokenJson = AppFilePath(QStringLiteral("v2_Tokens.json"));
        if (!QFile::exists(v1TokenJson) || !QFile::exists(v2TokenJson))
            return;
        FWrenpost2 = std::make_unique<wrenpost::TWrenpost2>(ProgramHostSettings());
        const std::string v1 = platform::ReadProtectedText(FilePath(v1TokenJson)).value_or(std::string());
        FWrenpost2->Set_v1_Tokens(v1);
        Set_v1_Tokens(QString::fromStdString(v1));
        const std::string v2 = platform::ReadProtectedText(FilePath(v2TokenJson)).value_or(std::string());
        FWrenpost2->Set_v2_Tokens(v2);
        Set_v2_Tokens(QString::fromStdString(v2));
        // Only the paths, not the host: a client left running at the end may still refresh its
        // tokens after the host is gone, and the new ones must not be lost.
        FWrenpost2->SetSetJsonEvent_v1(
            [file = FilePath(v1TokenJson)](const std::string& json) { ReplaceTokenFile(file, json); });
        FWrenpost2->SetSetJsonEvent_v2(
            [file = FilePath(v2TokenJson)](const std::string& json) { ReplaceTokenFile(file, json); });
        FWrenpost2->SetPostOutcomeEvent([self = QPointer<TPostingHost>(this)](const wrenpost::TPostOutcome& outcome) {
            if (!self)
                return;
            self->FLastOutcome = outcome; // runs on this thread, just before the result
            self->TakeCounts(outcome);
        });
        wrenpost::PrepareTrustStore(); // the first warning should not wait for it
        WriteInfoLog(QStringLiteral("TZozIdazoQuueCtrl.Create"), QStringLiteral("Wrenpost2 Created"));
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.FormCreate"), What(e));
    }
    ShowQuota();
    StartKeepingWarm();
}

// The first warning after a quiet spell is the one that matters most: it should find a
// connection open rather than pay for the handshakes of a new one.
void TPostingHost::StartKeepingWarm()
{
    if (!FWrenpost2 || !FKeepWarm)
        return;
    try {
        wrenpost::TKeepWarmSettings settings;
        settings.Enabled = true;
        FWrenpost2->SetKeepWarm(settings);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.FormCreate"), What(e));
    }
}

void TPostingHost::Set_v1_Tokens(const QString& json)
{
    ShowTokens(&TPostingView::ShowTokens_v1, json, QStringLiteral("TOptionsForm.Set_v1_Tokens"));
}

void TPostingHost::Set_v2_Tokens(const QString& json)
{
    ShowTokens(&TPostingView::ShowTokens_v2, json, QStringLiteral("TOptionsForm.Set_v2_Tokens"));
}

void TPostingHost::ShowTokens(void (TPostingView::*show)(const QString&), const QString& json, const QString& place)
{
    try {
        if (FView)
            (FView->*show)(json);
    } catch (const std::exception& e) {
        WriteErrorLog(place, What(e));
    }
}

void TPostingHost::ReloadClient()
{
    if (FClosing)
        return;
    if (Busy()) {
        FReloadDue = true; // the client's fields are its worker's until it ends
        return;
    }
    FReloadDue = false;
    CreateClient();
}

bool TPostingHost::Busy() const
{
    return FWrenpost2 && FWrenpost2->WorkersRunning();
}

void TPostingHost::SetJson_v1(const std::string& json)
{
    ReplaceTokenFile(FilePath(v1TokenJson), json);
}

void TPostingHost::SetJson_v2(const std::string& json)
{
    ReplaceTokenFile(FilePath(v2TokenJson), json);
}

void TPostingHost::StartPoller()
{
    FTimer1.start();
}

void TPostingHost::PollTick()
{
    FTimer1.stop();
    if (!FClosing)
        TakeNext();
    // Idle, the program sleeps: records and ended posts restart the fallback through DispatchSoon.
    if (!FClosing && (FDispatcher.QueueLength() > 0 || Busy()))
        FTimer1.start();
}

// The same step as a tick, taken as soon as there may be work: records came, or a post ended.
// The timer stays as the fallback.
void TPostingHost::DispatchSoon()
{
    if (!FClosing && !FTimer1.isActive())
        FTimer1.start();
    FDispatchTries = 0;
    QTimer::singleShot(0, this, &TPostingHost::DispatchStep);
}

void TPostingHost::DispatchStep()
{
    if (FClosing || FDispatcher.QueueLength() == 0)
        return;
    // A post's worker ends just after its result was handed over: look again shortly.
    constexpr int MostTries = 50;
    if (Busy()) {
        if (++FDispatchTries < MostTries)
            QTimer::singleShot(1, this, &TPostingHost::DispatchStep);
        return;
    }
    TakeNext();
}

void TPostingHost::Close(bool cutWaitsShort)
{
    try {
        FTimer1.stop();
        FClosing = true;
        if (FWrenpost2)
            FWrenpost2->SetKeepWarm({}); // a client left to a worker in flight keeps no thread of its own
        // Its deadline bounds a post in flight; the waits of a refresh and an upload come on top.
        const qint64 deadlineMs = 1000LL * std::chrono::seconds(PostDeadline).count();
        if (cutWaitsShort)
            wrenpost::Terminating = true;
        WaitForWorkers(cutWaitsShort ? WorkerWaitMs() : deadlineMs + WorkerWaitMs());
        FResultsDropped = true;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.FormDestroy"), What(e));
    }
}

// How long the record took from the shared list to the service's answer, and where the time went.
QString TPostingHost::PostedLine() const
{
    using std::chrono::milliseconds;
    auto ms = [](auto span) { return static_cast<qint64>(std::chrono::duration_cast<milliseconds>(span).count()); };
    const auto answered = std::chrono::steady_clock::now();
    // The description's round trip is named only where the settings asked for one.
    const QString altText = FLastOutcome.AltTextTime.count() > 0
                                ? QStringLiteral("map description %1 ms, ").arg(FLastOutcome.AltTextTime.count())
                                : QString();
    return QStringLiteral("Posted %1 ms after the record came off the shared list (queued %2 ms, composed %3 ms, "
                          "map upload %4 ms, %5post %6 ms)")
        .arg(ms(answered - FDispatcher.PoppedAt()))
        .arg(ms(FDispatcher.TakenAt() - FDispatcher.PoppedAt()))
        .arg(ms(FHandedOver - FDispatcher.TakenAt()))
        .arg(static_cast<qint64>(FLastOutcome.UploadTime.count()))
        .arg(altText)
        .arg(static_cast<qint64>(FLastOutcome.PostTime.count()));
}

wrenpost::TResultEvent TPostingHost::ResultEvent(void (TPostingHost::*handler)(const QString&))
{
    QPointer<TPostingHost> self(this);
    return wrenpost::MakeResultEvent([self, handler](const std::string& result, bool) {
        if (self)
            (self->*handler)(QString::fromStdString(result));
    });
}

// A warning is posted by the time it is still worth reading, or not at all: each attempt gets
// a few seconds, and the whole post half a minute from the moment its record was taken.
void TPostingHost::PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif,
                             const QString& inReplyTo, bool earlierAttempt, const QString& altText)
{
    FHandedOver = std::chrono::steady_clock::now();
    FLastOutcome = {};
    if (!FWrenpost2)
        return;
    FAutomaticInFlight = true;
    FWrenpost2->PostTweet(text.toStdString(), imagePath.toStdString(), isAnimatedGif,
                          ResultEvent(&TPostingHost::PostTweetResult),
                          wrenpost::TPostRetry{3, FHandedOver + PostDeadline, std::chrono::seconds(10), earlierAttempt},
                          inReplyTo.toStdString(), altText.toStdString());
}

void TPostingHost::ShowSample(const QString& text)
{
    if (FView)
        FView->ShowSample(text);
}

void TPostingHost::AppendMemo(const QString& line)
{
    if (FView)
        FView->AppendMemo(line);
}

void TPostingHost::PostTestTweet(const QString& text, const QString& imagePath, bool isAnimatedGif)
{
    if (!FWrenpost2 || Busy())
        return;
    FWrenpost2->PostTweet(text.toStdString(), imagePath.toStdString(), isAnimatedGif,
                          ResultEvent(&TPostingHost::PostResult));
}

void TPostingHost::PostTweetResult(const QString& result)
{
    if (FResultsDropped)
        return;
    tremlark::PostTweetResult(result);
    if (FLastOutcome.Posted)
        WriteInfoLog(QStringLiteral("TOptionsForm.PostTweetResult"), PostedLine());
    EndAutomaticPost(FLastOutcome.Posted, QString::fromStdString(FLastOutcome.TweetId));
    ShowRateLimit();
    DispatchSoon();
}

void TPostingHost::TakeNext()
{
    // A worker that failed before a result existed ends its post without one.
    if (FAutomaticInFlight && !Busy())
        EndAutomaticPost(false, QString());
    if (FReloadDue && !Busy())
        ReloadClient();
    FDispatcher.TakeNext(FWrenpost2 != nullptr, Busy() || FAutomaticInFlight);
}

void TPostingHost::EndAutomaticPost(bool posted, const QString& tweetId)
{
    FAutomaticInFlight = false;
    // A post the closing program cut short is the next run's to finish.
    if (!posted && FClosing)
        FDispatcher.PostAbandoned();
    else
        FDispatcher.PostEnded(posted, tweetId);
}

void TPostingHost::PostResult(const QString& result)
{
    if (FResultsDropped)
        return;
    AppendMemo(result);
    ShowRateLimit();
}

void TPostingHost::ShowRateLimit()
{
    if (!FView)
        return;
    FView->ShowRateLimit(QString::fromStdString(FWrenpost2 ? FWrenpost2->RateLimitStr() : std::string()));
    ShowQuota();
}

void TPostingHost::ShowQuota()
{
    if (FView)
        FView->ShowQuota(QuotaText(FDispatcher.Ledger(), Now().toSecsSinceEpoch()));
}

// Every post spends the same account's windows, the test page's too, and so does any other
// program posting for it: each answer says what is really left.
void TPostingHost::TakeCounts(const wrenpost::TPostOutcome& outcome)
{
    const qint64 now = Now().toSecsSinceEpoch();
    FDispatcher.Ledger().Take(outcome.HttpStatus, outcome.RateLimits, outcome.Posted, now);
    if (outcome.HttpStatus == 402)
        WriteErrorLog(QStringLiteral("TOptionsForm.PostTweetResult"),
                      QStringLiteral("The account's credits are spent (402): reports are held back until %1")
                          .arg(QDateTime::fromSecsSinceEpoch(now + TQuotaLedger::CreditsRecheckSeconds)
                                   .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
}

void TPostingHost::WaitForWorkers(qint64 limit)
{
    if (!Busy())
        return;
    // Workers hand their results over on this thread, so keep it running events while they end.
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!FWrenpost2->WorkersRunning() || waited.elapsed() >= limit)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

} // namespace tremlark

#include "quake/engine/XAccount.h"

#include "common/AppFolder.h"
#include "platform/ProtectedTextFile.h"
#include "quake/Clock.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkLog.h"
#include "quake/engine/LogPlaces.h"
#include "wrenpost2/HttpClient.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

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

// Longest a closing program waits for the test post: a refresh, an upload and the post, each
// within the exchange time-outs.
qint64 WorkerWaitMs()
{
    const wrenpost::THttpTimeouts& limits = wrenpost::HttpTimeouts();
    return 3 * (limits.ConnectMs + 1000LL * limits.IdleSeconds);
}

} // namespace

TXAccount::TXAccount(QObject* parent) : QObject(parent)
{}

TXAccount::~TXAccount()
{
    try {
        if (Busy()) {
            // Its worker still uses it: leave it to the end of the process rather than free it.
            static_cast<void>(new std::shared_ptr<wrenpost::TWrenpost2>(FClient));
            WriteErrorLog(log_place::ClientClosing, QStringLiteral("a post is still in flight"));
        }
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::ClientClosing, What(e));
    }
}

std::shared_ptr<wrenpost::TWrenpost2> TXAccount::Client() const
{
    std::lock_guard lock(FClientMutex);
    return FClient;
}

bool TXAccount::Busy() const
{
    const std::shared_ptr<wrenpost::TWrenpost2> client = Client();
    return client && client->WorkersRunning();
}

void TXAccount::CreateClient()
{
    std::shared_ptr<wrenpost::TWrenpost2> client;
    try {
        FLedger.Open(AppFilePath(QStringLiteral("TremlarkQuota.json")));
        FTokensFile_v1 = AppFilePath(QStringLiteral("v1_Tokens.json"));
        FTokensFile_v2 = AppFilePath(QStringLiteral("v2_Tokens.json"));
        if (QFile::exists(FTokensFile_v1) && QFile::exists(FTokensFile_v2)) {
            client = std::make_shared<wrenpost::TWrenpost2>(ProgramHostSettings());
            const std::string v1 = platform::ReadProtectedText(FilePath(FTokensFile_v1)).value_or(std::string());
            client->Set_v1_Tokens(v1);
            emit TokensShown_v1(QString::fromStdString(v1));
            const std::string v2 = platform::ReadProtectedText(FilePath(FTokensFile_v2)).value_or(std::string());
            client->Set_v2_Tokens(v2);
            emit TokensShown_v2(QString::fromStdString(v2));
            // Only the paths, not the account: a client left running at the end may still refresh
            // its tokens after the account is gone, and the new ones must not be lost.
            client->SetSetJsonEvent_v1(
                [file = FilePath(FTokensFile_v1)](const std::string& json) { ReplaceTokenFile(file, json); });
            client->SetSetJsonEvent_v2(
                [file = FilePath(FTokensFile_v2)](const std::string& json) { ReplaceTokenFile(file, json); });
            // The test post's answers spend the same windows.
            client->SetPostOutcomeEvent([self = QPointer<TXAccount>(this)](const wrenpost::TPostOutcome& outcome) {
                if (self)
                    self->TakeCounts(outcome);
            });
            wrenpost::PrepareTrustStore(); // the first warning should not wait for it
            // The first warning after a quiet spell should find a connection open rather than pay
            // for the handshakes of a new one.
            if (FKeepWarm) {
                wrenpost::TKeepWarmSettings settings;
                settings.Enabled = true;
                client->SetKeepWarm(settings);
            }
            WriteInfoLog(log_place::ClientMade, QStringLiteral("Wrenpost2 Created"));
        }
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::ClientFailed, What(e));
    }
    {
        std::lock_guard lock(FClientMutex);
        FClient = std::move(client);
    }
    ShowQuota();
    emit ClientChanged();
}

void TXAccount::ReloadClient()
{
    if (FClosing)
        return;
    if (Busy()) {
        FReloadDue = true; // the test post's worker uses the client until it ends
        return;
    }
    FReloadDue = false;
    CreateClient();
}

wrenpost::TResultEvent TXAccount::ResultEvent(void (TXAccount::*handler)(const QString&))
{
    QPointer<TXAccount> self(this);
    return wrenpost::MakeResultEvent([self, handler](const std::string& result, bool) {
        if (self)
            (self->*handler)(QString::fromStdString(result));
    });
}

void TXAccount::PostTestTweet(const QString& text, const QString& imagePath, bool isAnimatedGif)
{
    std::unique_lock posting(FPostingLock, std::try_to_lock);
    const std::shared_ptr<wrenpost::TWrenpost2> client = Client();
    if (!posting || !client || client->WorkersRunning())
        return;
    client->PostTweet(text.toStdString(), imagePath.toStdString(), isAnimatedGif, ResultEvent(&TXAccount::PostResult));
}

void TXAccount::PostResult(const QString& result)
{
    if (FResultsDropped)
        return;
    emit MemoLine(result);
    ShowRateLimit();
    if (FReloadDue)
        QTimer::singleShot(0, this, &TXAccount::ReloadClient); // once its worker has ended
}

void TXAccount::ShowRateLimit()
{
    const std::shared_ptr<wrenpost::TWrenpost2> client = Client();
    emit RateLimitChanged(QString::fromStdString(client ? client->RateLimitStr() : std::string()));
    ShowQuota();
}

void TXAccount::ShowQuota()
{
    emit QuotaChanged(QuotaText(FLedger, Now().toSecsSinceEpoch()));
}

// Every post spends the same account's windows, the test page's too, and so does any other
// program posting for it: each answer says what is really left.
void TXAccount::TakeCounts(const wrenpost::TPostOutcome& outcome)
{
    const qint64 now = Now().toSecsSinceEpoch();
    FLedger.Take(outcome.HttpStatus, outcome.RateLimits, outcome.Posted, now);
    if (outcome.HttpStatus == 402)
        WriteErrorLog(log_place::XPosted,
                      QStringLiteral("The account's credits are spent (402): reports are held back until %1")
                          .arg(QDateTime::fromSecsSinceEpoch(now + TQuotaLedger::CreditsRecheckSeconds)
                                   .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))));
}

void TXAccount::Close(bool cutWaitsShort)
{
    try {
        FClosing = true;
        if (const std::shared_ptr<wrenpost::TWrenpost2> client = Client())
            client->SetKeepWarm({}); // a client left to a worker in flight keeps no thread of its own
        if (cutWaitsShort)
            wrenpost::Terminating = true;
        WaitForWorkers(WorkerWaitMs());
        FResultsDropped = true;
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::ClientClosing, What(e));
    }
}

void TXAccount::WaitForWorkers(qint64 limit)
{
    if (!Busy())
        return;
    // Workers hand their results over on this thread, so keep it running events while they end.
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!Busy() || waited.elapsed() >= limit)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

} // namespace tremlark

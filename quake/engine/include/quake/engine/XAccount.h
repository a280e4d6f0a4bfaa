#pragma once

// The X account: its API client made from the token files, the quota ledger its answers keep,
// and the test page's post. X's destination posts through it.

#include "quake/engine/QuotaLedger.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>
#include <string>

namespace tremlark {

// Every signal may come from X's posting thread; connect with the default connection.
class TXAccount : public QObject
{
    Q_OBJECT
public:
    explicit TXAccount(QObject* parent = nullptr);
    ~TXAccount() override;

    // The client from both token files in AppDir; without either file there is none. Its
    // connections live as long as it, and are kept warm unless told otherwise.
    void CreateClient();
    // Before CreateClient: whether a connection to the service is kept open and ready.
    void SetKeepWarm(bool on) { FKeepWarm = on; }
    bool KeepWarm() const { return FKeepWarm; }
    // Makes the client afresh from the token files; while the test post's worker runs, once it ended.
    void ReloadClient();
    std::shared_ptr<wrenpost::TWrenpost2> Client() const;
    bool HasClient() const { return Client() != nullptr; }
    // Held by whoever posts with the client: X's destination for each post, the test page while
    // it starts one. The client's fields are its poster's until it is done.
    std::mutex& PostingLock() { return FPostingLock; }
    // Whether the test post's worker still runs.
    bool Busy() const;

    // The test page's "投稿": only with a client and no post in flight.
    void PostTestTweet(const QString& text, const QString& imagePath, bool isAnimatedGif);
    void PostResult(const QString& result);

    // What one answer of the service said of the account's windows; from any thread.
    void TakeCounts(const wrenpost::TPostOutcome& outcome);
    // The "API 24h 制限" box and the posts left, as the latest answer left them.
    void ShowRateLimit();
    void ShowQuota();
    TQuotaLedger& Ledger() { return FLedger; }
    const TQuotaLedger& Ledger() const { return FLedger; }

    // Waits for the test post's worker, then drops results still to come. cutWaitsShort: its
    // waits end at once (a closing window).
    void Close(bool cutWaitsShort = true);

signals:
    // The token documents the client was made from, at each creation of the client.
    void TokensShown_v1(const QString& json);
    void TokensShown_v2(const QString& json);
    void MemoLine(const QString& line);
    void RateLimitChanged(const QString& text);
    // The posts left in the service's windows and when they reset, or "unknown".
    void QuotaChanged(const QString& text);
    // The client was made afresh, or there is none now.
    void ClientChanged();

private:
    wrenpost::TResultEvent ResultEvent(void (TXAccount::*handler)(const QString&));
    void WaitForWorkers(qint64 limitMs);

    mutable std::mutex FClientMutex; // guards the pointer; the client is the poster's
    std::shared_ptr<wrenpost::TWrenpost2> FClient;
    std::mutex FPostingLock;
    TQuotaLedger FLedger;
    QString FTokensFile_v1;
    QString FTokensFile_v2;
    bool FClosing = false;
    bool FResultsDropped = false;
    bool FKeepWarm = true;
    bool FReloadDue = false;
};

} // namespace tremlark

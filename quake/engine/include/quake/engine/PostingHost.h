#pragma once

// The posting machinery without widgets: the API client made from the token files, the post
// queue and its poller, the automatic and test posts and their results, and waiting for the
// client's workers at the end.

#include "quake/engine/PostDispatcher.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

namespace tremlark {

// What the host tells its owner; every call on the program's main thread.
class TPostingView
{
public:
    virtual ~TPostingView() = default;
    // The token documents the client was made from, at each creation of the client.
    virtual void ShowTokens_v1(const QString& json) = 0;
    virtual void ShowTokens_v2(const QString& json) = 0;
    // TDisplayForm: set the text and show it modally.
    virtual void ShowSample(const QString& text) = 0;
    // One line appended to the log memo.
    virtual void AppendMemo(const QString& line) = 0;
    // The "API 24h 制限" box.
    virtual void ShowRateLimit(const QString& text) = 0;
    // The posts left in the service's windows and when they reset, or "unknown".
    virtual void ShowQuota(const QString& text) = 0;
};

class TPostingHost : public QObject, public TPostTarget
{
public:
    // view may be null: then nothing is shown.
    explicit TPostingHost(TPostingView* view = nullptr, QObject* parent = nullptr);
    ~TPostingHost() override;

    // The client from both token files in AppDir; without either file there is none. Its
    // connections live as long as it, the whole run, and are kept warm unless told otherwise.
    void CreateClient();
    // Before CreateClient: whether a connection to the service is kept open and ready.
    void SetKeepWarm(bool on) { FKeepWarm = on; }
    bool KeepWarm() const { return FKeepWarm; }
    void Set_v1_Tokens(const QString& json);
    void Set_v2_Tokens(const QString& json);
    // The client's token-document events: replace the file, protected.
    void SetJson_v1(const std::string& json);
    void SetJson_v2(const std::string& json);

    // Makes the client afresh from the token files once no post is in flight.
    void ReloadClient();
    // The 250 ms poller, from the end of the start until Close; it ticks only while a record waits
    // or a post is in flight, and DispatchSoon wakes it.
    void StartPoller();
    void PollTick();
    // Takes the next record at once instead of at the next tick.
    void DispatchSoon();
    bool PollerTicking() const { return FTimer1.isActive(); }
    // The posts left as the ledger knows them now, in the view.
    void ShowQuota();
    // Stops the poller and waits for the client's workers, then drops results still to come.
    // cutWaitsShort: a post in flight ends its waits at once (a closing window); otherwise it
    // finishes or reaches its deadline (a service told to stop).
    void Close(bool cutWaitsShort = true);
    // Whether a post or query of the client is still running.
    bool Busy() const;

    // TPostTarget
    void PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif, const QString& inReplyTo,
                   bool earlierAttempt, const QString& altText) override;
    void ShowSample(const QString& text) override;
    void AppendMemo(const QString& line) override;

    // The test page's "投稿": only with a client and no post in flight.
    void PostTestTweet(const QString& text, const QString& imagePath, bool isAnimatedGif);
    void PostTweetResult(const QString& result);
    void PostResult(const QString& result);

    TPostDispatcher& Dispatcher() { return FDispatcher; }
    const TPostDispatcher& Dispatcher() const { return FDispatcher; }
    wrenpost::TWrenpost2* Client() const { return FWrenpost2.get(); }

private:
    void ShowTokens(void (TPostingView::*show)(const QString&), const QString& json, const QString& place);
    wrenpost::TResultEvent ResultEvent(void (TPostingHost::*handler)(const QString&));
    void WaitForWorkers(qint64 limitMs);
    void TakeNext();
    void EndAutomaticPost(bool posted, const QString& tweetId);
    void StartKeepingWarm();
    void DispatchStep();
    void ShowRateLimit();
    void TakeCounts(const wrenpost::TPostOutcome& outcome);
    QString PostedLine() const;

    TPostingView* FView;
    TPostDispatcher FDispatcher{*this};
    std::unique_ptr<wrenpost::TWrenpost2> FWrenpost2;
    QString v1TokenJson;
    QString v2TokenJson;
    bool FClosing = false;        // nothing more is taken off the queue
    bool FResultsDropped = false; // closed: results still to come find no one
    bool FKeepWarm = true;
    bool FAutomaticInFlight = false; // handed to the client, its end not yet seen
    bool FReloadDue = false;
    QTimer FTimer1;
    int FDispatchTries = 0;
    std::chrono::steady_clock::time_point FHandedOver; // when the automatic post went to the client
    wrenpost::TPostOutcome FLastOutcome;               // of the automatic post in flight
};

} // namespace tremlark

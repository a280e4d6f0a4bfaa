#pragma once

// Everything of the warning poster that runs, without a window: the settings file, where records
// are taken (the receiver's messages and shared list, the feed, the bridge), the journal, the
// networks, and the logs.
// Windows watch it through its signals and change its settings through it; the headless service
// runs it alone.

#include "platform/PeerListener.h"
#include "quake/MemoryMappedFileUnit.h"
#include "quake/bridge/BridgeListener.h"
#include "quake/bridge/BridgeSettings.h"
#include "quake/engine/BlueskyDestination.h"
#include "quake/engine/KeptSecret.h"
#include "quake/engine/MisskeyDestination.h"
#include "quake/engine/PostFanOut.h"
#include "quake/engine/PostSettings.h"
#include "quake/engine/RecordJournal.h"
#include "quake/engine/ReportGate.h"
#include "quake/engine/SettingsFile.h"
#include "quake/engine/XAccount.h"
#include "quake/engine/XDestination.h"
#include "quake/feed/Feed.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace tremlark {

class TIniFile;

class TTremlarkEngine : public QObject, private bridge::IBridgeSink
{
    Q_OBJECT
public:
    // list: the shared list to read; null opens the receiver's block (reading side). keepFiles:
    // the settings file and the journal in AppDir; without, settings live in memory only.
    explicit TTremlarkEngine(std::unique_ptr<TMMFileStringList> list = nullptr, bool keepFiles = true,
                             QObject* parent = nullptr);
    // Stops, if Stop was not called.
    ~TTremlarkEngine() override;

    // Reads the settings, makes the client and the networks, and finishes what the last run left
    // in the journal.
    void Start();
    // Receives the messages on the peer socket; throws when another program listens there.
    void StartListening();
    // Stops listening and posting (cutWaitsShort: a post in flight ends its waits at once;
    // otherwise it finishes or reaches its deadline), then writes the settings file. Once; later
    // calls do nothing.
    void Stop(bool cutWaitsShort = true);
    // The settings file and the token documents as they are on the disk now.
    void Reload();

    void HandlePeerMessage(const platform::TPeerMessage& message);
    // Reads the receiver's list on from the last text read.
    void PopFromMMF();
    // A time-stamped line in the log page.
    void OutputMemo(const QString& text);

    TIniFile* IniFile() const { return FIniFile.get(); }
    TXAccount& XAccount() { return FXAccount; }
    // What composition and the networks read; after a change to what the networks copy (the
    // thread rules, X's switches), ApplyDestinations.
    TPostSettings& PostSettings() { return FPostSettings; }
    const TPostSettings& PostSettings() const { return FPostSettings; }
    TSendConditions& Conditions() { return FConditions; }
    // The sample button of the tab: its sample record as X would post it, in SampleReady.
    void ShowSample(bool strongMotion);
    TProgramSettings& Program() { return FProgram; }
    const TMisskeySettings& Misskey() const { return FMisskeySettings; }
    bool MisskeyTokenStored() const { return FMisskeyToken.Stored(); }
    // Misskey's settings from the window; a typed token replaces the kept one, protected. The
    // other networks are made afresh when what they were made from changed.
    void SetMisskey(const TMisskeySettings& settings, const QString& typedToken);
    const TBlueskySettings& Bluesky() const { return FBlueskySettings; }
    bool BlueskyPasswordStored() const { return FBlueskyPassword.Stored(); }
    // Bluesky's likewise, with its app password.
    void SetBluesky(const TBlueskySettings& settings, const QString& typedPassword);
    const feed::TFeedSettings& Feed() const { return FFeedSettings; }
    bool DmdataKeyStored() const { return FDmdataKey.Stored(); }
    // The feed's settings from the window; a typed key replaces the kept one, protected. The feed
    // is made afresh when what it was made from changed.
    void SetFeed(const feed::TFeedSettings& settings, const QString& typedKey);
    // One text per connection of the feed; empty without one.
    QStringList FeedStates() const;
    const bridge::TBridgeSettings& Bridge() const { return FBridgeSettings; }
    bool BridgeKeyStored() const { return FBridgeKey.Stored(); }
    // The bridge's settings from the window; a typed key (64 hex digits) replaces the kept one,
    // protected. The listener is made afresh when what it was made from changed.
    void SetBridge(const bridge::TBridgeSettings& settings, const QString& typedKey);
    // "Bridge: listening on ADDRESS", "Bridge: connected from ADDRESS", or why it does not listen;
    // empty while it is off.
    QString BridgeState() const;
    // The port the listener is bound to; 0 without one.
    quint16 BridgePort() const { return FBridge ? FBridge->Port() : 0; }
    // After the settings the networks copy changed: they follow them.
    void ApplyDestinations() { MakeDestinations(); }
    int CurrentAreaCode() const { return FPostSettings.CurrentAreaCode; }
    int MMF_Count() const { return FMMF_Count; }
    // The latest of what the signals told, for a window made later.
    QString Tokens_v1() const { return FTokens_v1; }
    QString Tokens_v2() const { return FTokens_v2; }
    QString RateLimitText() const { return FRateLimitText; }
    QString QuotaText() const { return FQuotaText; }

signals:
    void MemoLine(const QString& line);
    void SampleReady(const QString& text);
    void RateLimitChanged(const QString& text);
    void QuotaChanged(const QString& text);
    void TokensChanged();
    // The receiver asked for the settings window, or for the program to end.
    void ShowRequested();
    void CloseRequested();
    // The receiver's conditions came; the settings were read afresh.
    void ConditionsReceived();
    void SettingsLoaded();
    // The feed's connections changed: FeedStates tells them.
    void FeedStatesChanged();
    // The bridge's listener changed, or its connection: BridgeState tells it.
    void BridgeStateChanged();

private:
    void LoadSettings();
    // The other networks as the settings and their credentials say, made afresh when those changed.
    void MakeDestinations();
    void ReadSecrets();
    void MakeX(const TThreadRules& rules);
    void MakeMisskey(const TThreadRules& rules);
    void MakeBluesky(const TThreadRules& rules);
    // How Misskey and Bluesky keep ready, by the program settings.
    TWarmSettings WarmSettings() const;
    void SaveSettings();
    int AreaCodeWith(const feed::TFeedSettings& feed) const;
    // The feed as the settings and the key say, made afresh when those changed.
    void MakeFeedSource();
    void TakeFeedReport(const feed::TFeedReport& report);
    // The bridge's listener as the settings and the key say, made afresh when those changed.
    void MakeBridgeListener();
    // Whether a record is taken: true for one that is no early warning, or a report no source took
    // yet (remembered from now on); false with the reason otherwise.
    bool PassesGate(const QString& record, const QString& source, TReportSeen& key, QString& why);
    void Resume();
    void ContinueReadingList();
    void ReadListAgain(const QString& why);
    // Whether the receiver's list holds exactly the texts read since its start.
    bool ListHoldsWhatWasRead();
    // messageAt: when the data message that brought the reading came, where the program's own
    // work on the records read starts.
    void ReadList(std::chrono::steady_clock::time_point messageAt);
    // listPosition: the receiver's list read up to here; 0 for a record that came another way.
    // bridgeId: the bridge's message that brought it; 0 for a record that came another way.
    // messageAt: as ReadList's; none: the record came on its own.
    void TakeRecord(const QString& text, qint64 listPosition, qint64 bridgeId = 0,
                    std::optional<std::chrono::steady_clock::time_point> messageAt = std::nullopt);

    // IBridgeSink
    void TakeBridgeRecord(qint64 id, const QString& record) override;
    void TakeBridgePeerMessage(qint64 id, const platform::TPeerMessage& message) override;
    void PassBridgeMessage(qint64 id) override;
    void BridgeRunAnew(qint64 firstId) override;
    void KeepBridgeMessages() override;

    void AppendMemo(const QString& line);

    const bool FKeepFiles;
    const bool FOpensReceiversBlock; // the list is the receiver's block, opened here
    std::unique_ptr<TIniFile> FIniFile;
    std::unique_ptr<TMMFileStringList> MMF_List;
    int FMMF_Count = 0;
    QString FLastRead;           // the text at FMMF_Count - 1 when it was read
    QStringList FReadSinceStart; // the texts read since the list last started, when known
    bool FProcessing = false;
    bool FStarted = false; // the networks are made
    bool FStopped = false;
    TProgramSettings FProgram;
    TRecordJournal FJournal;
    TPostSettings FPostSettings;
    TSendConditions FConditions;
    TPostFanOut FFanOut{FPostSettings, FConditions};
    TXAccount FXAccount;
    std::unique_ptr<TXDestination> FX;
    QString FXMadeFrom; // the switch and whether there is a client
    TMisskeySettings FMisskeySettings;
    TKeptSecret FMisskeyToken{MisskeyTokenFileName, QStringLiteral("The Misskey access token")};
    std::unique_ptr<TMisskeyDestination> FMisskey;
    QString FMisskeyMadeFrom; // the settings and token it was made from
    TBlueskySettings FBlueskySettings;
    TKeptSecret FBlueskyPassword{BlueskyPasswordFileName, QStringLiteral("The Bluesky app password")};
    std::unique_ptr<TBlueskyDestination> FBluesky;
    QString FBlueskyMadeFrom;
    feed::TFeedSettings FFeedSettings;
    TKeptSecret FDmdataKey{feed::DmdataKeyFileName, QStringLiteral("The DMDATA API key")};
    std::unique_ptr<feed::TFeed> FFeed;
    QString FFeedMadeFrom;
    bridge::TBridgeSettings FBridgeSettings;
    TKeptSecret FBridgeKey{bridge::BridgeKeyFileName, QStringLiteral("The bridge's key")};
    std::unique_ptr<bridge::TBridgeListener> FBridge;
    QString FBridgeMadeFrom;
    QString FBridgeProblem; // why it is on and does not listen
    TReportGate FGate;
    bool FAreaCodeFromReceiver = false;
    std::unique_ptr<platform::TPeerListener> FListener;
    QString FTokens_v1;
    QString FTokens_v2;
    QString FRateLimitText;
    QString FQuotaText = QStringLiteral("unknown");
};

// A log memo line: "yyyy/mm/dd hh:nn:ss - " + text.
QString OutputMemoLine(const QString& text);

} // namespace tremlark

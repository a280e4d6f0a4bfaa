/*
 * Runs the path from an earthquake record to the posts on X, Misskey and Bluesky. Records come
 * from the receiver's shared list, from a feed and from the bridge; they go through PassesGate,
 * then TakeRecord, which journals them where files are kept and offers them to FFanOut. Start
 * loads settings, client and secrets before it makes the networks and then the sources, and Stop
 * takes the sources down before the networks. The setters and Reload work in between: a part is
 * made anew when the text of the values it was made from has changed.
 */
#include "quake/engine/TremlarkEngine.h"

#include "platform/ProtectedTextFile.h"
#include "quake/Clock.h"
#include "quake/IniFile.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TremlarkLog.h"
#include "quake/bridge/ListenAddress.h"
#include "quake/engine/LogPlaces.h"
#include "quake/feed/MakeFeed.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <exception>

namespace tremlark {
namespace {

const QString& FromSeismoor = log_place::FromReceiver;

QString What(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// A record named in a log line by its type, its earthquake and its report number.
QString RecordName(const QString& record)
{
    // Takes the comma-separated fields 0 to 2, so "1,ABC,5,more" is named "1,ABC,5" and the rest
    // of the record stays out of the log.
    return record.section(u',', 0, 2);
}

QString LocalTime(qint64 msSinceEpoch)
{
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

} // namespace

TTremlarkEngine::TTremlarkEngine(std::unique_ptr<TMMFileStringList> list, bool keepFiles, QObject* parent)
    : QObject(parent), FKeepFiles(keepFiles), FOpensReceiversBlock(!list)
{
    // Without kept files FIniFile stays null, and LoadSettings and SaveSettings return at once on
    // that.
    if (keepFiles)
        FIniFile = std::make_unique<TIniFile>(AppFilePath(QStringLiteral("Tremlark.ini")));
    // A list handed in is used as it is, and ReadList then never replaces it with the receiver's
    // block: FOpensReceiversBlock was set from the same pointer before the move emptied it.
    MMF_List = list ? std::move(list) : std::make_unique<TMMFileStringList>(false, false);
    FFanOut.SetJournal(keepFiles ? &FJournal : nullptr);
    FFanOut.SetMemo([this](const QString& line) { AppendMemo(line); });
    connect(&FXAccount, &TXAccount::TokensShown_v1, this, [this](const QString& json) {
        FTokens_v1 = json;
        emit TokensChanged();
    });
    connect(&FXAccount, &TXAccount::TokensShown_v2, this, [this](const QString& json) {
        FTokens_v2 = json;
        emit TokensChanged();
    });
    connect(&FXAccount, &TXAccount::MemoLine, this, &TTremlarkEngine::AppendMemo);
    connect(&FXAccount, &TXAccount::RateLimitChanged, this, [this](const QString& text) {
        FRateLimitText = text;
        emit RateLimitChanged(text);
    });
    // A reload the test post put off ends with it: X follows the client it left.
    connect(&FXAccount, &TXAccount::ClientChanged, this, [this] {
        // A client change during Start is passed over here, because Start makes the destinations
        // itself once the secrets are read; after Stop nothing may be made again.
        if (FStarted && !FStopped)
            MakeDestinations();
    });
    connect(&FXAccount, &TXAccount::QuotaChanged, this, [this](const QString& text) {
        FQuotaText = text;
        emit QuotaChanged(text);
    });
}

TTremlarkEngine::~TTremlarkEngine()
{
    // Does nothing if Stop ran already, so the first call decides whether waits are cut short.
    Stop();
}

void TTremlarkEngine::Start()
{
    // The order matters. The settings tell the account whether to keep its connection warm before
    // the client is made; the destinations need the client and the secrets; Resume needs the
    // destinations to post to; and the gate must know the last run's reports before a feed can
    // bring them again.
    LoadSettings();
    FXAccount.CreateClient();
    ReadSecrets();
    MakeDestinations();
    if (FKeepFiles) {
        Resume();
        FGate.Restore(FJournal.SeenReports());
    }
    MakeFeedSource();
    MakeBridgeListener();
    FStarted = true;
}

// What the last run took and did not finish: posted now while still worth reading, in the order
// it came, to each network that had not finished with it, or dropped with a line each. A post it
// sent goes again as sent, so that each network can tell that it went.
void TTremlarkEngine::Resume()
{
    const qint64 now = Now().toMSecsSinceEpoch();
    // The long long factor keeps the product out of int: 10 minutes give 600000 ms, while 40000
    // minutes would already overflow 32 bits. With 0 minutes, an entry even one millisecond old is
    // stale.
    const qint64 freshMs = 60000LL * FProgram.ResumeWithinMinutes;
    const QString& place = log_place::Resume;
    // The journal is opened here, ahead of ListRead just below and of SeenReports and BridgeMark,
    // which Start and MakeBridgeListener ask for later.
    for (const TJournalEntry& entry : FJournal.Open(AppFilePath(QStringLiteral("TremlarkJournal.jsonl")))) {
        const QString line =
            QStringLiteral("record %1 taken at %2").arg(RecordName(entry.Record), LocalTime(entry.TakenAtMs));
        // A clock set back since then leaves the age unknown: stale rather than posted late.
        if (now - entry.TakenAtMs > freshMs || entry.TakenAtMs > now) {
            WriteInfoLog(place, QStringLiteral("Dropped as stale, older than %1 minutes: %2")
                                    .arg(FProgram.ResumeWithinMinutes)
                                    .arg(line));
            FJournal.Forget(entry.Id);
            continue;
        }
        WriteInfoLog(place, QStringLiteral("Posting what the last run left%1 to %2: %3")
                                .arg(entry.Sent.isEmpty() ? QString() : QStringLiteral(" (sent once already)"),
                                     entry.Networks.join(QStringLiteral(", ")), line));
        FFanOut.Resume(entry);
    }
    // Comes after the leftovers, so they are offered to the networks before any new text of the
    // list is.
    ContinueReadingList();
}

// The receiver's list outlives this program: what the last run took from it, this one must not
// take again. A list that no longer ends in the last text taken is a new one, read from its start.
void TTremlarkEngine::ContinueReadingList()
{
    // Position counts the texts taken, so the last of them is at index Position - 1: a mark of 3
    // is checked against the text at index 2.
    const TListMark& mark = FJournal.ListRead();
    try {
        // The tests run from left to right: the pointer and the count are checked before GetString
        // is asked for that index. When one fails, FMMF_Count is left alone and reading starts
        // where it stood.
        if (mark.Position <= 0 || !MMF_List || !MMF_List->Enabled() || MMF_List->Count() < mark.Position ||
            MMF_List->GetString(static_cast<int>(mark.Position - 1)) != mark.LastText)
            return;
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TTremlarkEngine.Resume"), What(e));
        return;
    }
    // FReadSinceStart is not filled for these texts, as only the last one is known.
    // ListHoldsWhatWasRead therefore answers no from here on, and a reset message makes the list
    // count as new.
    FMMF_Count = static_cast<int>(mark.Position);
    FLastRead = mark.LastText;
    WriteInfoLog(
        QStringLiteral("TTremlarkEngine.Resume"),
        QStringLiteral("The last run took the receiver's first %1 texts; reading goes on after them").arg(FMMF_Count));
}

void TTremlarkEngine::StartListening()
{
    FListener = std::make_unique<platform::TPeerListener>(
        PeerChannel(),
        [this](const platform::TPeerMessage& message) {
            // The message is copied into a queued call, so it is handled in this object's event
            // loop whichever thread the listener calls from, and the engine's members need no lock
            // for it. Qt drops calls still queued when the object is destroyed.
            QMetaObject::invokeMethod(
                this, [this, message] { HandlePeerMessage(message); }, Qt::QueuedConnection);
        },
        [this](const std::string& reason) {
            QMetaObject::invokeMethod(
                this,
                [reason] { WriteErrorLog(QStringLiteral("TMainForm.PeerMessage"), QString::fromStdString(reason)); },
                Qt::QueuedConnection);
        });
}

void TTremlarkEngine::Stop(bool cutWaitsShort)
{
    if (FStopped)
        return;
    // Set before anything is taken down, so that a signal arriving meanwhile finds the engine
    // stopped: ReadList, TakeFeedReport, Reload and the Make methods of the sources check it.
    FStopped = true;
    // The sources go before the networks. A peer message queued earlier can still be handled
    // afterwards, but ReadList takes no record from it once FStopped is set.
    FListener.reset();
    FBridge.reset();
    // No new record comes in once the end began; the provider forgets this run's connections.
    if (FFeed) {
        FFeed->Stop();
        FFeed.reset();
    }
    // The networks stop taking posts first; each one's post in flight goes on while the ones before
    // it are waited for.
    FFanOut.SetDestinations({});
    // Each network is closed but not destroyed here; the fan-out has let go of the pointers just
    // before, so it offers them nothing more.
    if (FX)
        FX->Close(cutWaitsShort);
    if (FMisskey)
        FMisskey->Close(cutWaitsShort);
    if (FBluesky)
        FBluesky->Close(cutWaitsShort);
    // Closed after FX, which was given a reference to this account and may need it for a post
    // still in flight.
    FXAccount.Close(cutWaitsShort);
    // Puts the settings into FIniFile, so it has to come before UpdateFile below. It has its own
    // catch, so a failure there does not keep the list from being released.
    SaveSettings();
    try {
        MMF_List.reset();
        if (FIniFile && !FIniFile->UpdateFile())
            WriteErrorLog(QStringLiteral("TMainForm.FormDestroy"), FIniFile->Error());
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TMainForm.FormDestroy"), What(e));
    }
}

void TTremlarkEngine::Reload()
{
    if (FStopped || !FKeepFiles)
        return;
    // A new object is made so that the file is read afresh. Settings changed in memory but not yet
    // in the file give way to what the file says.
    FIniFile = std::make_unique<TIniFile>(AppFilePath(QStringLiteral("Tremlark.ini")));
    LoadSettings();
    ReadSecrets();
    FXAccount.ReloadClient(); // the networks follow it
    // Makes just the networks whose values changed; the others keep their posts in flight. The two
    // calls after it treat the feed and the bridge in the same way.
    MakeDestinations();
    MakeFeedSource();
    MakeBridgeListener();
    WriteInfoLog(QStringLiteral("TTremlarkEngine.Reload"),
                 QStringLiteral("The settings file and the token documents were read again"));
}

void TTremlarkEngine::LoadSettings()
{
    if (!FIniFile)
        return;
    try {
        // Read into a local first: if reading throws, the members below keep their former values
        // instead of a mixture of old and new.
        TSettings settings = ReadSettings(*FIniFile);
        // The area code has no key among those read, so the fresh settings hold a mere default for
        // it. It must be filled in before they replace FPostSettings, or a reload would lose the
        // code the receiver told.
        settings.Post.CurrentAreaCode = AreaCodeWith(settings.Feed);
        FPostSettings = settings.Post;
        FConditions.Load(settings.Conditions);
        FProgram = settings.Program;
        FMisskeySettings = settings.Misskey;
        FBlueskySettings = settings.Bluesky;
        FFeedSettings = settings.Feed;
        FBridgeSettings = settings.Bridge;
        FXAccount.SetKeepWarm(FProgram.KeepConnectionWarm);
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::ReadSettings, What(e));
    }
    // Sent after a failed read too, when the former settings are still in force.
    emit SettingsLoaded();
}

void TTremlarkEngine::ReadSecrets()
{
    // Without kept files, secrets come only from the Set methods, which replace them in memory.
    if (!FKeepFiles)
        return;
    const QString& place = log_place::Destinations;
    FMisskeyToken.Read(place);
    FBlueskyPassword.Read(place);
    FDmdataKey.Read(QStringLiteral("TTremlarkEngine.MakeFeed"));
    FBridgeKey.Read(QStringLiteral("TTremlarkEngine.MakeBridge"));
}

void TTremlarkEngine::SetMisskey(const TMisskeySettings& settings, const QString& typedToken)
{
    FMisskeySettings = settings;
    FMisskeyToken.Replace(typedToken, FKeepFiles, QStringLiteral("TTremlarkEngine.SetMisskey"));
    // Comes last because it compares the settings and the token together with what Misskey was
    // made from; called earlier, it would see the old token.
    MakeDestinations();
}

void TTremlarkEngine::SetBluesky(const TBlueskySettings& settings, const QString& typedPassword)
{
    FBlueskySettings = settings;
    FBlueskyPassword.Replace(typedPassword, FKeepFiles, QStringLiteral("TTremlarkEngine.SetBluesky"));
    MakeDestinations();
}

void TTremlarkEngine::MakeDestinations()
{
    const TPostSettings& post = FPostSettings;
    const TThreadRules rules{post.ReplyThread, post.SignificantOnly};
    // Keeping a connection warm is set as they are made.
    const QString warm = QString::number(FProgram.KeepConnectionWarm);
    // Everything Misskey is made from, as one text: a difference in any part makes it anew. The
    // line break between the parts keeps neighbours apart, so "ab" and "c" do not look like "a"
    // and "bc".
    const QString misskey = QStringList{QString::number(FMisskeySettings.Enabled), FMisskeySettings.Server,
                                        FMisskeySettings.Visibility, FMisskeyToken.Value(), warm}
                                .join(u'\n');
    const QString bluesky = QStringList{QString::number(FBlueskySettings.Enabled), FBlueskySettings.Service,
                                        FBlueskySettings.Handle, FBlueskyPassword.Value(), warm}
                                .join(u'\n');
    // The rules change in place: a click in the window costs no warning in flight.
    if (FX) {
        FX->SetRules(rules);
        FX->SetXRules({post.XAltText, post.Reserve});
    }
    if (FMisskey)
        FMisskey->SetRules(rules);
    if (FBluesky)
        FBluesky->SetRules(rules);
    // Holds only whether X is on and whether there is a client. The alt text, the reserve and the
    // thread rules were set in place above, and the client itself is asked of the account.
    const QString x = QStringList{QString::number(post.XEnabled), QString::number(FXAccount.HasClient())}.join(u'\n');
    // With nothing to make anew, the fan-out keeps its list and no network is closed.
    if (misskey == FMisskeyMadeFrom && bluesky == FBlueskyMadeFrom && x == FXMadeFrom)
        return;
    // The fan-out holds bare pointers to objects this engine owns. It must let go of all of them
    // before a Make method destroys one, or it would be left pointing at freed memory.
    FFanOut.SetDestinations({});
    if (x != FXMadeFrom) {
        // Noted before the attempt, so a network that cannot be made logs its error once and is
        // not tried again until one of its values changes.
        FXMadeFrom = x;
        MakeX(rules);
    }
    if (misskey != FMisskeyMadeFrom) {
        FMisskeyMadeFrom = misskey;
        MakeMisskey(rules);
    }
    if (bluesky != FBlueskyMadeFrom) {
        FBlueskyMadeFrom = bluesky;
        MakeBluesky(rules);
    }
    // A network that is off or failed is a null pointer and is left out, so the fan-out sees only
    // networks it can post to.
    std::vector<IDestination*> networks;
    if (FX)
        networks.push_back(FX.get());
    if (FMisskey)
        networks.push_back(FMisskey.get());
    if (FBluesky)
        networks.push_back(FBluesky.get());
    FFanOut.SetDestinations(std::move(networks));
}

// The client is the account's, as it is at each post: a reload of the token files does not make
// X afresh.
void TTremlarkEngine::MakeX(const TThreadRules& rules)
{
    // The old object goes first, whatever comes of the rest: X switched off, or left without a
    // client, ends here as null.
    if (FX) {
        FX->CloseForNewSettings();
        FX.reset();
    }
    if (!FPostSettings.XEnabled)
        return;
    if (!FXAccount.HasClient()) {
        WriteErrorLog(log_place::Destinations, QStringLiteral("X is on, but there is no client: v1_Tokens.json or "
                                                              "v2_Tokens.json is missing; warnings go to the other "
                                                              "networks"));
        return;
    }
    // The journal is passed as a null pointer when no files are kept; the other two networks are
    // made by the same rule.
    FX = std::make_unique<TXDestination>(FXAccount, TXRules{FPostSettings.XAltText, FPostSettings.Reserve}, rules,
                                         FKeepFiles ? &FJournal : nullptr);
}

TWarmSettings TTremlarkEngine::WarmSettings() const
{
    TWarmSettings warm;
    // Only the switch comes from the settings; the other members of TWarmSettings keep their
    // defaults.
    warm.KeepWarm.Enabled = FProgram.KeepConnectionWarm;
    return warm;
}

void TTremlarkEngine::MakeMisskey(const TThreadRules& rules)
{
    const QString& place = log_place::Destinations;
    if (FMisskey) {
        FMisskey->CloseForNewSettings();
        FMisskey.reset();
    }
    if (!FMisskeySettings.Enabled)
        return;
    if (!FMisskeyToken.Stored()) {
        WriteErrorLog(place, QStringLiteral("Misskey is on, but there is no access token in %1; warnings go to the "
                                            "other networks")
                                 .arg(QString::fromLatin1(MisskeyTokenFileName)));
        return;
    }
    try {
        // If the constructor throws, FMisskey stays null after the reset above. The error is
        // logged, and MakeDestinations goes on with the networks it has.
        FMisskey = std::make_unique<TMisskeyDestination>(FMisskeySettings, FMisskeyToken.Value(), rules,
                                                         FKeepFiles ? &FJournal : nullptr, WarmSettings());
    } catch (const std::exception& e) {
        WriteErrorLog(place,
                      QStringLiteral("Misskey: ") + What(e) + QStringLiteral("; warnings go to the other networks"));
    }
}

void TTremlarkEngine::MakeBluesky(const TThreadRules& rules)
{
    const QString& place = log_place::Destinations;
    if (FBluesky) {
        FBluesky->CloseForNewSettings();
        FBluesky.reset();
    }
    if (!FBlueskySettings.Enabled)
        return;
    // A handle of blanks alone counts as missing. Both reasons share one line in the log, since
    // either one stops Bluesky from being made.
    if (FBlueskySettings.Handle.trimmed().isEmpty() || !FBlueskyPassword.Stored()) {
        WriteErrorLog(place, QStringLiteral("Bluesky is on, but its handle or the app password in %1 is missing; "
                                            "warnings go to the other networks")
                                 .arg(QString::fromLatin1(BlueskyPasswordFileName)));
        return;
    }
    // Left empty when no files are kept, so that the destination is told of no session file.
    std::optional<std::filesystem::path> session;
    if (FKeepFiles)
        session = AppFilePath(QString::fromLatin1(BlueskySessionFileName)).toStdString();
    try {
        FBluesky = std::make_unique<TBlueskyDestination>(FBlueskySettings, FBlueskyPassword.Value(), session, rules,
                                                         FKeepFiles ? &FJournal : nullptr, WarmSettings());
    } catch (const std::exception& e) {
        WriteErrorLog(place,
                      QStringLiteral("Bluesky: ") + What(e) + QStringLiteral("; warnings go to the other networks"));
    }
}

void TTremlarkEngine::SaveSettings()
{
    if (!FIniFile)
        return;
    try {
        // The account holds the switch that is in force, so its value is copied back first;
        // otherwise the file would get what FProgram last read.
        FProgram.KeepConnectionWarm = FXAccount.KeepWarm();
        // The braces fill TSettings by position: this order must follow the order of its members,
        // and a member added there needs its place here.
        WriteSettings(*FIniFile, {FPostSettings, FConditions.Stored(), FProgram, FMisskeySettings, FBlueskySettings,
                                  FFeedSettings, FBridgeSettings});
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::WriteSettings, What(e));
    }
}

void TTremlarkEngine::HandlePeerMessage(const platform::TPeerMessage& message)
{
    namespace msg = peer_message;
    // Noted on entry, before the memo and log lines, so that the steps recorded for a record count
    // from the message and not from the reading of the list.
    const auto came = std::chrono::steady_clock::now();
    try {
        switch (message.Msg) {
        case msg::Show:
            OutputMemo(QStringLiteral("Show"));
            emit ShowRequested();
            WriteInfoLog(FromSeismoor, QStringLiteral("Show"));
            break;
        case msg::Data:
            OutputMemo(QStringLiteral("Received"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Data Received"));
            // The message carries no record itself: it only says that the list has grown, and
            // ReadList takes everything not yet read. A message lost or merged with another
            // therefore costs no text.
            ReadList(came);
            break;
        case msg::Close:
            OutputMemo(QStringLiteral("Close"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Close"));
            emit CloseRequested();
            break;
        case msg::AreaCode:
            // Codes 0 to 999 are taken, and a larger one is passed over without a word. The test
            // is made on the full parameter, before the cast to int could cut it.
            if (message.WParam < 1000) {
                FPostSettings.CurrentAreaCode = static_cast<int>(message.WParam);
                // From now on AreaCodeWith prefers the receiver's code to the one set for the
                // feed, for as long as the engine lives.
                FAreaCodeFromReceiver = true;
                if (FFeed)
                    FFeed->SetAreaCode(CurrentAreaCode());
                OutputMemo(QStringLiteral("AreaCode: ") + QString::number(CurrentAreaCode()));
                WriteInfoLog(FromSeismoor, QStringLiteral("AreaCode Received"));
            }
            break;
        case msg::FatInit:
            OutputMemo(QStringLiteral("Init"));
            WriteInfoLog(FromSeismoor, QStringLiteral("Fat Initialized"));
            // The list is initialised before it is compared, so the comparison looks at the list
            // as the reset leaves it.
            if (MMF_List)
                MMF_List->Init();
            // A data message that came before this reset may have found the new list already and
            // read it from its start: what it read is not taken again.
            if (!ListHoldsWhatWasRead()) {
                // The count, the last text and the texts kept for comparison belong together and
                // are cleared as one. The journal's mark goes with them, or the next start could
                // skip texts of the new list.
                FMMF_Count = 0;
                FLastRead.clear();
                FReadSinceStart.clear();
                if (FKeepFiles)
                    FJournal.ListCleared();
            }
            break;
        case msg::Conditions:
            AppendMemo(QStringLiteral("Popup Conditions Received"));
            // The message parameters are 32 bits wide on the receiver's side.
            FConditions.ReceiveSeismoorCondition(PeerPopupCondition(static_cast<std::uint32_t>(message.WParam),
                                                                    static_cast<std::uint32_t>(message.LParam)));
            emit ConditionsReceived();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        // The area-code, data and reset messages swallow their failures; the next message tries again.
        if (message.Msg != msg::AreaCode && message.Msg != msg::Data && message.Msg != msg::FatInit)
            WriteErrorLog(log_place::PeerMessage, What(e));
    }
}

void TTremlarkEngine::PopFromMMF()
{
    // There is no message to count from here, so the moment of the call stands in for it.
    ReadList(std::chrono::steady_clock::now());
}

void TTremlarkEngine::ReadList(std::chrono::steady_clock::time_point messageAt)
{
    // A call that comes while the list is being read returns at once. Nothing is lost by it: the
    // loop below asks for the count at each turn and so reaches texts added meanwhile.
    if (FProcessing)
        return;
    FProcessing = true;
    try {
        // A receiver started after this program (a service started at boot) made its block since,
        // or a receiver that restarted made it anew: its data message says it is there now.
        if (FOpensReceiversBlock && !FStopped && (!MMF_List || !MMF_List->BlockOpen() || MMF_List->BlockMadeAnew())) {
            // Asked before the list is replaced, since it tells two cases apart: an open block
            // that was made anew means the receiver restarted, while a block opened for the first
            // time calls for no such log line.
            const bool madeAnew = MMF_List && MMF_List->BlockOpen();
            MMF_List = std::make_unique<TMMFileStringList>(false, false);
            if (madeAnew)
                ReadListAgain(QStringLiteral("its block was made anew, or is gone"));
            FMMF_Count = 0;
        }
        // Asked again after the replacement, because the new list may have found no block to open.
        if (MMF_List && MMF_List->Enabled() && !FStopped) {
            try {
                // A receiver that restarted without saying so starts its list again from an empty
                // table: the text last read is then no longer where it was.
                // (A text that cannot be read comes back empty: that alone is no new list.)
                if (FMMF_Count > 0) {
                    const QString last =
                        MMF_List->Count() < FMMF_Count ? QString() : MMF_List->GetString(FMMF_Count - 1);
                    if (MMF_List->Count() < FMMF_Count || (!last.isEmpty() && last != FLastRead))
                        ReadListAgain(QStringLiteral("its list no longer holds the texts read"));
                }
                // The count is the receiver's and can grow between turns, so it is not held in a
                // local.
                while (MMF_List->Count() > FMMF_Count) {
                    const QString text = MMF_List->GetString(FMMF_Count);
                    // Counted before the text is handled. If handling it throws, the loop ends,
                    // and the next call goes on with the text after it instead of failing on the
                    // same one for ever.
                    ++FMMF_Count;
                    FLastRead = text;
                    // Empty texts are kept here too, so that this list stays as long as FMMF_Count
                    // when reading began at the first text; ListHoldsWhatWasRead depends on that.
                    FReadSinceStart.append(text);
                    if (text.isEmpty())
                        continue;
                    TReportSeen key;
                    QString why;
                    if (!PassesGate(text, ReceiverSource, key, why)) {
                        WriteInfoLog(log_place::ListRead, why);
                        continue;
                    }
                    // The count is already one further, so it serves as the position: the text at
                    // index 2 is journaled with position 3, which ContinueReadingList later checks
                    // at index 2.
                    TakeRecord(text, FMMF_Count, 0, messageAt);
                }
                // Asked for once after the whole batch, and only after its records were offered to
                // the networks, so that the disk does not hold up a warning.
                FJournal.SyncSoon();
            } catch (const std::exception& e) {
                WriteErrorLog(log_place::ListRead, What(e));
            }
        }
    } catch (...) {
    }
    // Must be reached on each way out, which is why the outer catch lets nothing through: left
    // true, it would turn away every later call.
    FProcessing = false;
}

void TTremlarkEngine::ReadListAgain(const QString& why)
{
    WriteInfoLog(log_place::ListRead,
                 QStringLiteral("The receiver started again (%1): its list is read from its first text").arg(why));
    // The gate's memory is not cleared. It lets the receiver repeat a report that was first heard
    // from it, so the texts of the new list are judged anew, while those first taken from another
    // source stay refused.
    FMMF_Count = 0;
    FLastRead.clear();
    FReadSinceStart.clear();
    if (FKeepFiles)
        FJournal.ListCleared();
}

bool TTremlarkEngine::ListHoldsWhatWasRead()
{
    // The counts are compared first, and texts only when they agree. Suppose a data message
    // already read two texts from the new list and the reset comes after it: the counts are 2 and
    // 2, the texts match, and the reset leaves them as read. With nothing read the answer is no,
    // and clearing costs nothing.
    if (!MMF_List || FReadSinceStart.isEmpty() || FReadSinceStart.size() != FMMF_Count ||
        MMF_List->Count() != FMMF_Count)
        return false;
    for (int i = 0; i < FMMF_Count; ++i)
        if (MMF_List->GetString(i) != FReadSinceStart[i])
            return false;
    return true;
}

// In the journal's file before any network has it, so that the program's end cannot lose it;
// the journal syncs it to the disk while the networks' first requests are on their way.
void TTremlarkEngine::TakeRecord(const QString& text, qint64 listPosition, qint64 bridgeId,
                                 std::optional<std::chrono::steady_clock::time_point> messageAt)
{
    // Two clocks are used: the steady one for the spans between steps, which a change of the
    // system time cannot bend, and the wall clock for the time journaled, which Resume compares in
    // a later run.
    TLocalSteps steps;
    steps.TakenAt = std::chrono::steady_clock::now();
    // A feed's or the bridge's record brings no message time, so its span from message to taking
    // is zero.
    steps.MessageAt = messageAt.value_or(steps.TakenAt);
    const qint64 takenAtMs = Now().toMSecsSinceEpoch();
    // Stays 0 when no files are kept, as there is then no journal entry to refer to.
    qint64 id = 0;
    if (FKeepFiles)
        id = FJournal.Taken(text, takenAtMs, listPosition, FFanOut.Networks(), bridgeId);
    else if (bridgeId > 0)
        FJournal.BridgeHandled(bridgeId); // in memory only: the listener made afresh knows it
    // Measured before the offer, so the time spent on the journal can be told from the time the
    // networks take.
    steps.JournaledAt = std::chrono::steady_clock::now();
    FFanOut.Offer(text, id, takenAtMs, steps.TakenAt, steps);
}

// The receiver's, never stored; until it tells one, a feed's place is the user's.
int TTremlarkEngine::AreaCodeWith(const feed::TFeedSettings& feed) const
{
    // With a feed set to area 250, the answer is 250 until the receiver tells its own, say 130,
    // and 130 from then on. With the source "none" the feed's code is not used at all.
    return feed.Source != QStringLiteral("none") && !FAreaCodeFromReceiver ? feed.AreaCode : CurrentAreaCode();
}

void TTremlarkEngine::SetFeed(const feed::TFeedSettings& settings, const QString& typedKey)
{
    // Worked out from the new settings, before the feed is made or told its area below.
    FPostSettings.CurrentAreaCode = AreaCodeWith(settings);
    FFeedSettings = settings;
    FDmdataKey.Replace(typedKey, FKeepFiles, QStringLiteral("TTremlarkEngine.SetFeed"));
    MakeFeedSource();
}

QStringList TTremlarkEngine::FeedStates() const
{
    return FFeed ? FFeed->ConnectionStates() : QStringList();
}

void TTremlarkEngine::MakeFeedSource()
{
    if (FStopped)
        return;
    const QString place = QStringLiteral("TTremlarkEngine.MakeFeed");
    // The area is left out because a running feed takes a new one in place, and Training because
    // TakeFeedReport looks it up at each report. Changing either one does not cut the connection.
    const QString madeFrom = QStringList{FFeedSettings.Source, FFeedSettings.Classification, FDmdataKey.Value(),
                                         QString::number(FProgram.ResumeWithinMinutes)}
                                 .join(u'\n');
    if (madeFrom == FFeedMadeFrom) {
        if (FFeed)
            FFeed->SetAreaCode(CurrentAreaCode());
        return;
    }
    // Noted before the attempt: a feed that fails to start is not tried again by later calls until
    // one of these values changes.
    FFeedMadeFrom = madeFrom;
    if (FFeed) {
        FFeed->Stop();
        FFeed.reset();
    }
    if (FFeedSettings.Source != QStringLiteral("none")) {
        try {
            FFeed = feed::MakeFeed(FFeedSettings, FDmdataKey.Value(), FProgram.ResumeWithinMinutes);
            // The area and both connections come before Start, so that the first report already
            // finds its receiver and is made for the right place.
            FFeed->SetAreaCode(CurrentAreaCode());
            connect(FFeed.get(), &feed::TFeed::ReportArrived, this, &TTremlarkEngine::TakeFeedReport);
            connect(FFeed.get(), &feed::TFeed::StatesChanged, this, &TTremlarkEngine::FeedStatesChanged);
            FFeed->Start();
            WriteInfoLog(place, QStringLiteral("Hearing the warnings from %1 for area %2 beside the receiver")
                                    .arg(FFeedSettings.Source)
                                    .arg(FFeedSettings.AreaCode));
        } catch (const std::exception& e) {
            // A feed that failed after it was made is destroyed here, so FFeed is either running
            // or null for the other methods.
            FFeed.reset();
            WriteErrorLog(place, What(e));
        }
    }
    emit FeedStatesChanged();
}

// Answers whether a record may be taken, and fills why only when it may not. A record whose key
// cannot be read passes without being remembered, so no later one is compared with it.
bool TTremlarkEngine::PassesGate(const QString& record, const QString& source, TReportSeen& key, QString& why)
{
    // The receiver's reports are remembered too, so that a feed switched on later does not post
    // them again from its history; alone, the receiver is heard as it always was.
    if (!ReadReportKey(record, key))
        return true;
    key.Source = source;
    key.AtMs = Now().toMSecsSinceEpoch();
    switch (FGate.Offer(key)) {
    case TReportGate::TVerdict::Take:
        // The gate has remembered the report by now; the journal keeps it for the next run, where
        // Start restores the gate from it.
        if (FKeepFiles)
            FJournal.Seen(key);
        return true;
    case TReportGate::TVerdict::Duplicate:
        why = QStringLiteral("%1: report %2 was taken already, from another source").arg(source, RecordName(record));
        return false;
    case TReportGate::TVerdict::Older:
        why = QStringLiteral("%1: report %2 is not newer than the earthquake's latest; not taken")
                  .arg(source, RecordName(record));
        return false;
    }
    return true;
}

void TTremlarkEngine::TakeFeedReport(const feed::TFeedReport& report)
{
    // The feed is stopped only after FStopped is set, so a report it delivers while ending is
    // dropped here.
    if (FStopped)
        return;
    const QString place = QStringLiteral("TTremlarkEngine.Feed");
    // Refused before the gate sees it, so it is not remembered as taken: once Training is switched
    // on, the same report can still be accepted.
    if ((report.Kind == feed::TReportKind::Training || report.Kind == feed::TReportKind::Test) &&
        !FFeedSettings.Training) {
        WriteInfoLog(place, QStringLiteral("%1: training or test report %2 not taken (Training=0)")
                                .arg(report.Source, RecordName(report.Line)));
        return;
    }
    TReportSeen key;
    QString why;
    if (!PassesGate(report.Line, report.Source, key, why)) {
        WriteInfoLog(place, why);
        return;
    }
    try {
        // Position 0 says that the record did not come from the receiver's list.
        TakeRecord(report.Line, 0);
        FJournal.SyncSoon();
    } catch (const std::exception& e) {
        WriteErrorLog(place, What(e));
    }
}

void TTremlarkEngine::SetBridge(const bridge::TBridgeSettings& settings, const QString& typedKey)
{
    FBridgeSettings = settings;
    const QString place = QStringLiteral("TTremlarkEngine.SetBridge");
    // Text that is not blank has to parse as a key before it may replace the kept one. A wrong key
    // does not hold back the other settings: they are stored already, and the listener is made
    // from them below.
    if (!typedKey.trimmed().isEmpty() && !BridgeKeyFromHex(typedKey.toStdString()))
        WriteErrorLog(place, QStringLiteral("The bridge's key must be 64 hex digits; the kept one stays"));
    else
        FBridgeKey.Replace(typedKey.trimmed(), FKeepFiles, place);
    MakeBridgeListener();
}

QString TTremlarkEngine::BridgeState() const
{
    // There are three answers: the listener's own state, the reason why it does not run, or an
    // empty text when the bridge is off.
    if (FBridge)
        return QStringLiteral("Bridge: ") + FBridge->State();
    return FBridgeProblem.isEmpty() ? QString() : QStringLiteral("Bridge: not listening, ") + FBridgeProblem;
}

void TTremlarkEngine::MakeBridgeListener()
{
    if (FStopped)
        return;
    const QString place = QStringLiteral("TTremlarkEngine.MakeBridge");
    const QString madeFrom =
        QStringList{QString::number(FBridgeSettings.Enabled), FBridgeSettings.Listen, FBridgeKey.Value()}.join(u'\n');
    // Without a change the listener stays and keeps its connection; this is the usual case on a
    // reload.
    if (madeFrom == FBridgeMadeFrom)
        return;
    FBridgeMadeFrom = madeFrom;
    // The old listener is destroyed before the new one is made, as both may want the same port and
    // the second could not bind it while the first holds it.
    FBridge.reset();
    FBridgeProblem.clear();
    // Both are read even when the bridge is off, but judged only after the switch, so a bad
    // address or key is reported only when it matters.
    const auto address = bridge::ReadListenAddress(FBridgeSettings.Listen);
    const auto key = BridgeKeyFromHex(FBridgeKey.Value().toStdString());
    if (!FBridgeSettings.Enabled) {
        emit BridgeStateChanged();
        return;
    }
    if (!address) {
        FBridgeProblem = QStringLiteral("[Bridge] Listen=%1 is no address and port").arg(FBridgeSettings.Listen);
        WriteErrorLog(place,
                      QStringLiteral("The bridge is on, but %1 (such as 127.0.0.1:47610); nothing listens for it")
                          .arg(FBridgeProblem));
    } else if (!key) {
        const QString file = QString::fromLatin1(bridge::BridgeKeyFileName);
        // Tells a stored key that does not parse from no key at all, since the user has to do
        // something different for each.
        FBridgeProblem = FBridgeKey.Stored() ? QStringLiteral("%1 holds no 64 hex digits").arg(file)
                                             : QStringLiteral("there is no key in %1").arg(file);
        WriteErrorLog(place, QStringLiteral("The bridge is on, but %1 (tremlarkd --bridge-key -, or the settings "
                                            "window); nothing listens for it")
                                 .arg(FBridgeProblem));
    } else {
        try {
            bridge::IBridgeSink& sink = *this;
            // The listener is given the journal's mark of the messages handled so far, so that one
            // made afresh knows where the last one stopped.
            FBridge = std::make_unique<bridge::TBridgeListener>(*address, *key, FJournal.BridgeMark(), sink);
            connect(FBridge.get(), &bridge::TBridgeListener::StateChanged, this, &TTremlarkEngine::BridgeStateChanged);
            // The port is asked of the listener and not taken from the settings, so the log names
            // the one it really has.
            const QString bound = bridge::AddressText(address->Address, FBridge->Port());
            // Anything beyond this machine is the user's explicit choice, and said so.
            WriteInfoLog(place, address->Address.isLoopback()
                                    ? QStringLiteral("Listening for the bridge on %1, this machine only").arg(bound)
                                    : QStringLiteral("Listening for the bridge on %1, reachable from other machines "
                                                     "as [Bridge] Listen asks; only a bridge with the key is heard")
                                          .arg(bound));
        } catch (const std::exception& e) {
            FBridgeProblem = What(e);
            WriteErrorLog(place, What(e));
        }
    }
    emit BridgeStateChanged();
}

void TTremlarkEngine::TakeBridgeRecord(qint64 id, const QString& record)
{
    TReportSeen key;
    QString why;
    // A record refused here is still finished business for the bridge: its number is marked as
    // handled, just as a taken one's is inside TakeRecord.
    if (!PassesGate(record, BridgeSource, key, why)) {
        WriteInfoLog(QStringLiteral("TTremlarkEngine.Bridge"), why);
        FJournal.BridgeHandled(id);
        return;
    }
    // The bridge's number goes into the same journal entry as the record, so that the two are kept
    // or lost together.
    TakeRecord(record, 0, id);
}

void TTremlarkEngine::TakeBridgePeerMessage(qint64 id, const platform::TPeerMessage& message)
{
    // Marked as handled even if it failed, because HandlePeerMessage catches standard exceptions
    // itself; a message that fails is thus not taken for one still waiting.
    HandlePeerMessage(message);
    FJournal.BridgeHandled(id);
}

void TTremlarkEngine::PassBridgeMessage(qint64 id)
{
    // Nothing is done with this message, but its number must still move the mark on.
    FJournal.BridgeHandled(id);
}

void TTremlarkEngine::BridgeRunAnew(qint64 firstId)
{
    FJournal.BridgeAnew(firstId);
}

void TTremlarkEngine::KeepBridgeMessages()
{
    // Syncs at once, unlike SyncSoon after a list or a feed report. TakeBridgeRecord asks for no
    // sync of its own, so the bridge's records rely on this call to reach the disk.
    FJournal.Sync();
}

void TTremlarkEngine::OutputMemo(const QString& text)
{
    AppendMemo(OutputMemoLine(text));
}

void TTremlarkEngine::ShowSample(bool strongMotion)
{
    try {
        // When the fan-out has no sample to give, nothing is emitted and the window hears nothing.
        if (const std::optional<QString> text = FFanOut.Sample(strongMotion))
            emit SampleReady(*text);
    } catch (const std::exception& e) {
        WriteErrorLog(log_place::Sample, What(e));
    }
}

void TTremlarkEngine::AppendMemo(const QString& line)
{
    emit MemoLine(line);
}

QString OutputMemoLine(const QString& text)
{
    return Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + QStringLiteral(" - ") + text;
}

} // namespace tremlark

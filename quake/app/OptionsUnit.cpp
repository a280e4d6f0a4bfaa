#include "OptionsUnit.h"

#include "CodePage.h"
#include "ConditionsPage.h"
#include "CredentialsPage.h"
#include "DisplayTweetUnit.h"
#include "wrenpost2/HttpClient.h"
#include "IniFile.h"
#include "KeptValues.h"
#include "KmmComposer.h"
#include "ProtectedTextFile.h"
#include "TabCaptions.h"
#include "TemplateEditor.h"
#include "TestPostPage.h"
#include "TremlarkCommonUnit.h"
#include "TweetLengthEstimate.h"
#include "TweetLimit.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace tremlark::app {
namespace {

const QString MainForm = QStringLiteral("MainForm");
const QString Contents = QStringLiteral("Contents");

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

// The service's count of the tab's sample output; on a failure the label keeps its text.
template <typename Count> void ShowWeightedLength(TTemplateEditor* editor, Count count, const QString& place)
{
    try {
        editor->SetWeightedLength(count());
    } catch (const std::exception& e) {
        WriteErrorLog(place, What(e));
    }
}

// Longest a closing program waits for a post in flight: a refresh, an upload and the post, each
// within the exchange time-outs.
qint64 WorkerWaitMs()
{
    const wrenpost::THttpTimeouts& limits = wrenpost::HttpTimeouts();
    return 3 * (limits.ConnectMs + 1000LL * limits.IdleSeconds);
}

} // namespace

TOptionsForm::TOptionsForm(TIniFile* iniFile, QWidget* parent) : QWidget(parent), FIniFile(iniFile)
{
    setWindowTitle(QStringLiteral("Tremlark"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(408, 370);
    BuildPages();

    TheFirst = true;
    CountBaseList = MakeCountBase();
    CountBaseKMMList = MakeCountBaseKMM();
    ReadIni();
    // The post queue lives in the dispatcher, made with the window.
    CreateClient();
    TheFirst = false;
    CountTweetChar();
    CountTweetChar2();
    FPages->setCurrentIndex(0);

    FTimer1.setInterval(250);
    connect(&FTimer1, &QTimer::timeout, this, &TOptionsForm::Timer1Timer);
    FTimer1.start();
}

TOptionsForm::~TOptionsForm()
{
    TheFirst = true;
    try {
        FTimer1.stop();
        FClosing = true;
        WaitForWorkers();
        WriteIni();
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

void TOptionsForm::BuildPages()
{
    FPages = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPages);

    TPostSettings& settings = FDispatcher.Settings();
    FEewEditor =
        new TTemplateEditor({QStringLiteral("緊急地震速報をTweetする"), QStringLiteral("EEW 情報"), EewItemNames(),
                             QStringLiteral("TOptionsForm.Button6Click"), QStringLiteral("TOptionsForm.Button12Click"),
                             QStringLiteral("TOptionsForm.Button7Click"), QStringLiteral("TOptionsForm.Button8Click")},
                            settings.EewTemplate);
    FKmmEditor = new TTemplateEditor(
        {QStringLiteral("強震モニタ監視による地震検出をTweetする"), QStringLiteral("強震モニタ監視情報"),
         KmmItemNames(), QStringLiteral("TOptionsForm.Button15Click"), QStringLiteral("TOptionsForm.Button16Click"),
         QStringLiteral("TOptionsForm.Button19Click"), QStringLiteral("TOptionsForm.Button20Click")},
        settings.KmmTemplate);
    FCheckBox4 = new QCheckBox(QStringLiteral("ログのみに出力"));
    FKmmEditor->TopBand()->layout()->addWidget(FCheckBox4);
    FReplyThreadBox = new QCheckBox(QStringLiteral("同じ地震の続報を返信にする"));
    FEewEditor->TopBand()->layout()->addWidget(FReplyThreadBox);
    FConditionsPage = new TConditionsPage(FDispatcher.Conditions());
    FCredentialsPage = new TCredentialsPage;
    FTestPostPage = new TTestPostPage;

    auto* logPage = new QWidget;
    FButton2 = new QPushButton(QStringLiteral("クリア"));
    FMemo1 = new QPlainTextEdit;
    FMemo1->setReadOnly(true);
    FMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    FLabeledEdit11 = new QLineEdit;
    FLabeledEdit11->setReadOnly(true);
    auto* logLayout = new QVBoxLayout(logPage);
    auto* bar = new QHBoxLayout;
    bar->addWidget(FButton2);
    bar->addStretch();
    logLayout->addLayout(bar);
    logLayout->addWidget(FMemo1, 1);
    logLayout->addWidget(new QLabel(QStringLiteral("API 24h 制限")));
    logLayout->addWidget(FLabeledEdit11);

    FPages->addTab(FEewEditor, QStringLiteral("EEW"));
    FPages->addTab(FConditionsPage, QStringLiteral("送信条件"));
    FPages->addTab(FKmmEditor, QStringLiteral("強震モニタ"));
    FPages->addTab(FCredentialsPage, QStringLiteral("認証情報"));
    FPages->addTab(FTestPostPage, QStringLiteral("テスト投稿"));
    FPages->addTab(logPage, QStringLiteral("ログ"));
    FitTabCaptions(FPages, 67);

    FEewEditor->EnableBox()->setChecked(settings.EEWEnabled);
    FKmmEditor->EnableBox()->setChecked(settings.KMMEnabled);
    connect(FEewEditor->EnableBox(), &QCheckBox::toggled, this,
            [this](bool on) { FDispatcher.Settings().EEWEnabled = on; });
    connect(FKmmEditor->EnableBox(), &QCheckBox::toggled, this,
            [this](bool on) { FDispatcher.Settings().KMMEnabled = on; });
    connect(FCheckBox4, &QCheckBox::toggled, this, [this](bool on) { FDispatcher.Settings().KMMLogOnly = on; });
    connect(FReplyThreadBox, &QCheckBox::toggled, this, [this](bool on) { FDispatcher.Settings().ReplyThread = on; });
    connect(FEewEditor, &TTemplateEditor::ItemsChanged, this, &TOptionsForm::CountTweetChar);
    connect(FKmmEditor, &TTemplateEditor::ItemsChanged, this, &TOptionsForm::CountTweetChar2);
    connect(FEewEditor, &TTemplateEditor::SampleClicked, this, [this] { Button13Click(false); });
    connect(FKmmEditor, &TTemplateEditor::SampleClicked, this, [this] { Button13Click(true); });
    connect(FButton2, &QPushButton::clicked, FMemo1, &QPlainTextEdit::clear);
    connect(FTestPostPage, &TTestPostPage::PostClicked, this, &TOptionsForm::TestPostClick);
}

void TOptionsForm::ReadIni()
{
    if (!FIniFile)
        return;
    try {
        TIniFile& ini = *FIniFile;
        TPostSettings& settings = FDispatcher.Settings();
        move(ini.ReadInteger(MainForm, QStringLiteral("Left"), 200),
             ini.ReadInteger(MainForm, QStringLiteral("Top"), 200));
        FAccessToken = ReadKeptAccessToken(ini.ReadString(MainForm, QStringLiteral("AccessToken"), QString()));
        FAccessTokenSecret =
            ReadKeptAccessTokenSecret(ini.ReadString(MainForm, QStringLiteral("AccessTokenSecret"), QString()),
                                      platform::TCodePage(platform::AnsiCodePage()));
        FEewEditor->EnableBox()->setChecked(ini.ReadBool(Contents, QStringLiteral("EEWEnabled"), true));
        settings.EewTemplate = LoadTemplate(ini.ReadString(Contents, QStringLiteral("Body"), DefaultEewBody()));
        FEewEditor->Reload();
        FReplyThreadBox->setChecked(ini.ReadBool(Contents, QStringLiteral("ReplyThread"), false));
        settings.GoogleMapsURL = ini.ReadString(Contents, QStringLiteral("GoogleMapsURL"), DefaultGoogleMapsURL());
        FKmmEditor->EnableBox()->setChecked(ini.ReadBool(Contents, QStringLiteral("KMMEnabled"), false));
        settings.KmmTemplate = LoadTemplate(ini.ReadString(Contents, QStringLiteral("KMMBody"), DefaultKmmBody()));
        FKmmEditor->Reload();
        TConditionSettings stored;
        stored.ConEnabled = ini.ReadBool(MainForm, QStringLiteral("ConEnabled"), false);
        stored.Own.Keiho = ini.ReadBool(MainForm, QStringLiteral("SendOnlyOnKeiho"), false);
        stored.Own.Mag = ini.ReadInteger(MainForm, QStringLiteral("ConMagValue"), 10);
        stored.Own.Shindo = ini.ReadInteger(MainForm, QStringLiteral("ConShindoValue"), 7);
        stored.UseSeismoorCondition = ini.ReadBool(MainForm, QStringLiteral("UseSeismoorCondition"), true);
        stored.Own.MagEnabled = ini.ReadBool(MainForm, QStringLiteral("MagEnabled"), false);
        stored.Own.ShindoEnabled = ini.ReadBool(MainForm, QStringLiteral("ShindoEnabled"), true);
        FDispatcher.Conditions().Load(stored);
        FConditionsPage->Refresh();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.ReadIni"), What(e));
    }
}

void TOptionsForm::WriteIni()
{
    if (!FIniFile)
        return;
    try {
        TIniFile& ini = *FIniFile;
        const TPostSettings& settings = FDispatcher.Settings();
        const TConditionSettings stored = FDispatcher.Conditions().Stored();
        ini.WriteInteger(MainForm, QStringLiteral("Left"), pos().x());
        ini.WriteInteger(MainForm, QStringLiteral("Top"), pos().y());
        ini.WriteString(MainForm, QStringLiteral("AccessToken"), StoreKeptValue(FAccessToken));
        ini.WriteString(MainForm, QStringLiteral("AccessTokenSecret"), StoreKeptValue(FAccessTokenSecret));
        ini.WriteBool(Contents, QStringLiteral("EEWEnabled"), settings.EEWEnabled);
        ini.WriteString(Contents, QStringLiteral("Body"), StoreTemplate(settings.EewTemplate));
        ini.WriteBool(Contents, QStringLiteral("ReplyThread"), settings.ReplyThread);
        ini.WriteString(Contents, QStringLiteral("GoogleMapsURL"), settings.GoogleMapsURL);
        ini.WriteBool(Contents, QStringLiteral("KMMEnabled"), settings.KMMEnabled);
        ini.WriteString(Contents, QStringLiteral("KMMBody"), StoreTemplate(settings.KmmTemplate));
        ini.WriteBool(MainForm, QStringLiteral("ConEnabled"), stored.ConEnabled);
        ini.WriteBool(MainForm, QStringLiteral("SendOnlyOnKeiho"), stored.Own.Keiho);
        ini.WriteInteger(MainForm, QStringLiteral("ConMagValue"), stored.Own.Mag);
        ini.WriteInteger(MainForm, QStringLiteral("ConShindoValue"), stored.Own.Shindo);
        ini.WriteBool(MainForm, QStringLiteral("UseSeismoorCondition"), stored.UseSeismoorCondition);
        ini.WriteBool(MainForm, QStringLiteral("MagEnabled"), stored.Own.MagEnabled);
        ini.WriteBool(MainForm, QStringLiteral("ShindoEnabled"), stored.Own.ShindoEnabled);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.WriteIni"), What(e));
    }
}

void TOptionsForm::CreateClient()
{
    try {
        v1TokenJson = AppFilePath(QStringLiteral("v1_Tokens.json"));
        v2TokenJson = AppFilePath(QStringLiteral("v2_Tokens.json"));
        if (!QFile::exists(v1TokenJson) || !QFile::exists(v2TokenJson))
            return;
        FWrenpost2 = std::make_unique<wrenpost::TWrenpost2>();
        const std::string v1 = platform::ReadProtectedText(FilePath(v1TokenJson)).value_or(std::string());
        FWrenpost2->Set_v1_Tokens(v1);
        Set_v1_Tokens(QString::fromStdString(v1));
        const std::string v2 = platform::ReadProtectedText(FilePath(v2TokenJson)).value_or(std::string());
        FWrenpost2->Set_v2_Tokens(v2);
        Set_v2_Tokens(QString::fromStdString(v2));
        // Only the paths, not the window: a client left running at the end may still refresh its
        // tokens after the window is gone, and the new ones must not be lost.
        FWrenpost2->SetSetJsonEvent_v1(
            [file = FilePath(v1TokenJson)](const std::string& json) { ReplaceTokenFile(file, json); });
        FWrenpost2->SetSetJsonEvent_v2(
            [file = FilePath(v2TokenJson)](const std::string& json) { ReplaceTokenFile(file, json); });
        FWrenpost2->SetPostOutcomeEvent([self = QPointer<TOptionsForm>(this)](const wrenpost::TPostOutcome& outcome) {
            if (self)
                self->FLastOutcome = outcome; // runs on this thread, just before the result
        });
        wrenpost::PrepareTrustStore(); // the first warning should not wait for it
        WriteInfoLog(QStringLiteral("TZozIdazoQuueCtrl.Create"), QStringLiteral("Wrenpost2 Created"));
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.FormCreate"), What(e));
    }
}

void TOptionsForm::Set_v1_Tokens(const QString& json)
{
    try {
        FCredentialsPage->Set_v1_Tokens(json);
    } catch (const wrenpost::EInvalidCast&) {
        throw; // a document that is no object fails the client's set-up
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.Set_v1_Tokens"), What(e));
    }
}

void TOptionsForm::Set_v2_Tokens(const QString& json)
{
    try {
        FCredentialsPage->Set_v2_Tokens(json);
    } catch (const wrenpost::EInvalidCast&) {
        throw; // a document that is no object fails the client's set-up
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.Set_v2_Tokens"), What(e));
    }
}

void TOptionsForm::SetJson_v1(const std::string& json)
{
    ReplaceTokenFile(FilePath(v1TokenJson), json);
}

void TOptionsForm::SetJson_v2(const std::string& json)
{
    ReplaceTokenFile(FilePath(v2TokenJson), json);
}

void TOptionsForm::ReceiveSeismoorCondition(const TPopupCondition& condition)
{
    FDispatcher.Conditions().ReceiveSeismoorCondition(condition);
    FConditionsPage->Refresh();
}

void TOptionsForm::ShowSettings()
{
    show();
    raise();
    activateWindow();
}

void TOptionsForm::OutputMemo(const QString& text)
{
    AppendMemo(OutputMemoLine(text));
}

void TOptionsForm::AppendMemo(const QString& line)
{
    FMemo1->appendPlainText(line);
}

void TOptionsForm::Timer1Timer()
{
    FTimer1.stop();
    FDispatcher.Timer1Timer(FWrenpost2 != nullptr, wrenpost::IsPosting);
    if (!FClosing)
        FTimer1.start();
}

// The same step as a tick, taken as soon as there may be work: records came, or a post ended.
// The timer stays as the fallback.
void TOptionsForm::DispatchSoon()
{
    FDispatchTries = 0;
    QTimer::singleShot(0, this, &TOptionsForm::DispatchStep);
}

void TOptionsForm::DispatchStep()
{
    if (FClosing || FDispatcher.QueueLength() == 0)
        return;
    // A post's worker lowers its flag just after its result was handed over: look again shortly.
    constexpr int kMostTries = 50;
    if (wrenpost::IsPosting) {
        if (++FDispatchTries < kMostTries)
            QTimer::singleShot(1, this, &TOptionsForm::DispatchStep);
        return;
    }
    FDispatcher.Timer1Timer(FWrenpost2 != nullptr, wrenpost::IsPosting);
}

// How long the record took from the shared list to the service's answer, and where the time went.
QString TOptionsForm::PostedLine() const
{
    using std::chrono::milliseconds;
    auto ms = [](auto span) { return static_cast<qint64>(std::chrono::duration_cast<milliseconds>(span).count()); };
    const auto answered = std::chrono::steady_clock::now();
    return QStringLiteral("Posted %1 ms after the record came off the shared list (queued %2 ms, composed %3 ms, "
                          "map upload %4 ms, post %5 ms)")
        .arg(ms(answered - FDispatcher.PoppedAt()))
        .arg(ms(FDispatcher.TakenAt() - FDispatcher.PoppedAt()))
        .arg(ms(FHandedOver - FDispatcher.TakenAt()))
        .arg(static_cast<qint64>(FLastOutcome.UploadTime.count()))
        .arg(static_cast<qint64>(FLastOutcome.PostTime.count()));
}

wrenpost::TResultEvent TOptionsForm::ResultEvent(void (TOptionsForm::*handler)(const QString&))
{
    QPointer<TOptionsForm> self(this);
    return wrenpost::MakeResultEvent([self, handler](const std::string& result, bool) {
        if (self)
            (self->*handler)(QString::fromStdString(result));
    });
}

// A warning is posted by the time it is still worth reading, or not at all: each attempt gets
// a few seconds, and the whole post half a minute from the moment its record was taken.
void TOptionsForm::PostTweet(const QString& text, const QString& imagePath, bool isAnimatedGif,
                             const QString& inReplyTo)
{
    FHandedOver = std::chrono::steady_clock::now();
    FLastOutcome = {};
    if (FWrenpost2)
        FWrenpost2->PostTweet(text.toStdString(), imagePath.toStdString(), isAnimatedGif,
                              ResultEvent(&TOptionsForm::PostTweetResult),
                              wrenpost::TPostRetry{3, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                                                   std::chrono::seconds(10)},
                              inReplyTo.toStdString());
}

void TOptionsForm::PostTweetResult(const QString& result)
{
    if (FClosing)
        return;
    tremlark::PostTweetResult(result);
    if (FLastOutcome.Posted)
        WriteInfoLog(QStringLiteral("TOptionsForm.PostTweetResult"), PostedLine());
    FDispatcher.PostEnded(QString::fromStdString(FLastOutcome.TweetId));
    FLabeledEdit11->setText(QString::fromStdString(FWrenpost2 ? FWrenpost2->RateLimitStr() : std::string()));
    DispatchSoon();
}

void TOptionsForm::PostResult(const QString& result)
{
    if (FClosing)
        return;
    FMemo1->appendPlainText(result);
    FLabeledEdit11->setText(QString::fromStdString(FWrenpost2 ? FWrenpost2->RateLimitStr() : std::string()));
}

void TOptionsForm::TestPostClick()
{
    if (!FWrenpost2 || wrenpost::IsPosting)
        return;
    FWrenpost2->PostTweet(FTestPostPage->TweetText().toStdString(), FTestPostPage->PicturePath().toStdString(),
                          FTestPostPage->IsAnimatedGif(), ResultEvent(&TOptionsForm::PostResult));
}

void TOptionsForm::ShowSample(const QString& text)
{
    if (!FDisplayForm)
        return;
    FDisplayForm->SetText(text);
    FDisplayForm->ShowModal();
}

void TOptionsForm::Button13Click(bool kmm)
{
    try {
        if (kmm)
            FDispatcher.SampleKmm();
        else
            FDispatcher.SampleEew();
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.Button13Click"), What(e));
    }
}

void TOptionsForm::CountTweetChar()
{
    if (TheFirst)
        return;
    if (const std::optional<QString> label =
            tremlark::CountTweetChar(FDispatcher.Settings().EewTemplate, CountBaseList))
        FEewEditor->SetLengthText(*label);
    ShowWeightedLength(FEewEditor, [this] { return SampleEewWeightedLength(FDispatcher.Settings()); },
                       QStringLiteral("TOptionsForm.CountTweetChar"));
}

void TOptionsForm::CountTweetChar2()
{
    if (TheFirst)
        return;
    if (const std::optional<QString> label =
            tremlark::CountTweetChar2(FDispatcher.Settings().KmmTemplate, CountBaseKMMList))
        FKmmEditor->SetLengthText(*label);
    ShowWeightedLength(FKmmEditor, [this] { return SampleKmmWeightedLength(FDispatcher.Settings()); },
                       QStringLiteral("TOptionsForm.CountTweetChar2"));
}

void TOptionsForm::WaitForWorkers()
{
    if (!FWrenpost2 || !FWrenpost2->WorkersRunning())
        return;
    // Workers hand their results over on this thread, so keep it running events while they end.
    wrenpost::Terminating = true;
    QElapsedTimer waited;
    waited.start();
    const qint64 limit = WorkerWaitMs();
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!FWrenpost2->WorkersRunning() || waited.elapsed() >= limit)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
}

} // namespace tremlark::app

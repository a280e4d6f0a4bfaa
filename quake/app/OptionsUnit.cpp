#include "OptionsUnit.h"

#include "BridgeBox.h"
#include "ConditionsPage.h"
#include "CredentialsPage.h"
#include "DestinationsPage.h"
#include "DisplayTweetUnit.h"
#include "FeedBox.h"
#include "TabCaptions.h"
#include "TemplateEditor.h"
#include "TestPostPage.h"
#include "quake/KmmComposer.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetLengthEstimate.h"
#include "quake/engine/TweetLimit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace tremlark::app {
namespace {

QString What(const std::exception& e)
{
    return QString::fromUtf8(e.what());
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

} // namespace

TOptionsForm::TOptionsForm(TTremlarkEngine& engine, QWidget* parent) : QWidget(parent), FEngine(engine)
{
    setWindowTitle(QStringLiteral("Tremlark"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    setFixedSize(408, 370);
    BuildPages();

    TheFirst = true;
    CountBaseList = MakeCountBase();
    CountBaseKMMList = MakeCountBaseKMM();
    ReadIni();
    ShowTokens();
    ShowRateLimit(FEngine.RateLimitText());
    ShowQuota(FEngine.QuotaText());
    TheFirst = false;
    CountTweetChar();
    CountTweetChar2();
    FPages->setCurrentIndex(0);

    connect(&FEngine, &TTremlarkEngine::MemoLine, this, &TOptionsForm::AppendMemo);
    connect(&FEngine, &TTremlarkEngine::SampleReady, this, &TOptionsForm::ShowSample);
    connect(&FEngine, &TTremlarkEngine::RateLimitChanged, this, &TOptionsForm::ShowRateLimit);
    connect(&FEngine, &TTremlarkEngine::QuotaChanged, this, &TOptionsForm::ShowQuota);
    connect(&FEngine, &TTremlarkEngine::TokensChanged, this, &TOptionsForm::ShowTokens);
    connect(&FEngine, &TTremlarkEngine::ConditionsReceived, FConditionsPage, &TConditionsPage::Refresh);
    connect(&FEngine, &TTremlarkEngine::SettingsLoaded, this, [this] {
        TheFirst = true;
        ReadIni();
        TheFirst = false;
        CountTweetChar();
        CountTweetChar2();
    });
}

TOptionsForm::~TOptionsForm()
{
    TheFirst = true;
    WriteIni();
}

void TOptionsForm::BuildPages()
{
    FPages = new QTabWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPages);

    TPostSettings& settings = Settings();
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
    // The follow-up rules get a row of their own: beside the switch they would not show whole.
    FReplyThreadBox = new QCheckBox(QStringLiteral("同じ地震の続報を返信にする"));
    FEewEditor->SecondBand()->layout()->addWidget(FReplyThreadBox);
    FSignificantBox = new QCheckBox(QStringLiteral("変化のある続報のみ"));
    FSignificantBox->setToolTip(
        QStringLiteral("同じ地震の続報は、最後に投稿した報から警報・キャンセル・最大震度の階級・"
                       "震央地名・マグニチュード（0.5以上）のどれかが変わったときだけ投稿します。"
                       "最終報は必ず投稿します。"));
    FEewEditor->SecondBand()->layout()->addWidget(FSignificantBox);
    static_cast<QHBoxLayout*>(FEewEditor->SecondBand()->layout())->addStretch();
    FEewEditor->SecondBand()->show();
    FConditionsPage = new TConditionsPage(FEngine.Conditions());
    FCredentialsPage = new TCredentialsPage;
    FTestPostPage = new TTestPostPage;
    FDestinationsPage = new TDestinationsPage;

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
    FFeedStates = new QLabel;
    FFeedStates->setWordWrap(true);
    FFeedStates->hide();
    logLayout->addWidget(FFeedStates);
    FBridgeState = new QLabel;
    FBridgeState->setWordWrap(true);
    FBridgeState->hide();
    logLayout->addWidget(FBridgeState);
    logLayout->addWidget(FMemo1, 1);
    logLayout->addWidget(new QLabel(QStringLiteral("API 24h 制限")));
    logLayout->addWidget(FLabeledEdit11);
    FQuotaBox = new QLineEdit(QStringLiteral("unknown"));
    FQuotaBox->setReadOnly(true);
    logLayout->addWidget(new QLabel(QStringLiteral("投稿の残り回数")));
    logLayout->addWidget(FQuotaBox);
    FReserveBox = new QCheckBox(QStringLiteral("重要な報のために残す"));
    FReserveBox->setToolTip(QStringLiteral("残り回数がこの数以下になると、第1報・警報の発表や解除・キャンセル・"
                                           "最終報だけを投稿します。"));
    FReserveSize = new QSpinBox;
    FReserveSize->setRange(0, 10000);
    FReserveSize->setSpecialValueText(QStringLiteral("自動（上限の1/5、最低2）"));
    auto* reserveRow = new QHBoxLayout;
    reserveRow->addWidget(FReserveBox);
    reserveRow->addWidget(FReserveSize, 1);
    reserveRow->addWidget(new QLabel(QStringLiteral("回")));
    logLayout->addLayout(reserveRow);

    FPages->addTab(FEewEditor, QStringLiteral("EEW"));
    FPages->addTab(FConditionsPage, QStringLiteral("送信条件"));
    FPages->addTab(FKmmEditor, QStringLiteral("強震モニタ"));
    FPages->addTab(FCredentialsPage, QStringLiteral("認証情報"));
    FPages->addTab(FTestPostPage, QStringLiteral("テスト投稿"));
    FPages->addTab(FDestinationsPage, QStringLiteral("投稿先"));
    FPages->addTab(logPage, QStringLiteral("ログ"));
    FitTabCaptions(FPages, 58, width() - 24);

    FEewEditor->EnableBox()->setChecked(settings.EEWEnabled);
    FKmmEditor->EnableBox()->setChecked(settings.KMMEnabled);
    connect(FEewEditor->EnableBox(), &QCheckBox::toggled, this, [this](bool on) { Settings().EEWEnabled = on; });
    connect(FKmmEditor->EnableBox(), &QCheckBox::toggled, this, [this](bool on) { Settings().KMMEnabled = on; });
    connect(FCheckBox4, &QCheckBox::toggled, this, [this](bool on) { Settings().KMMLogOnly = on; });
    // The other networks keep their own reply threads by the same rules.
    connect(FReplyThreadBox, &QCheckBox::toggled, this, [this](bool on) {
        Settings().ReplyThread = on;
        FEngine.ApplyDestinations();
    });
    connect(FSignificantBox, &QCheckBox::toggled, this, [this](bool on) {
        Settings().SignificantOnly = on;
        FEngine.ApplyDestinations();
    });
    connect(FDestinationsPage, &TDestinationsPage::Changed, this, [this] {
        Settings().XEnabled = FDestinationsPage->XEnabled();
        Settings().XAltText = FDestinationsPage->XAltText();
        FEngine.SetMisskey(FDestinationsPage->Misskey(), FDestinationsPage->TypedToken());
        FEngine.SetBluesky(FDestinationsPage->Bluesky(), FDestinationsPage->TypedPassword());
    });
    connect(FDestinationsPage->FeedBox(), &TFeedBox::Changed, this, [this] {
        FEngine.SetFeed(FDestinationsPage->FeedBox()->Settings(), FDestinationsPage->FeedBox()->TypedKey());
    });
    connect(&FEngine, &TTremlarkEngine::FeedStatesChanged, this, &TOptionsForm::ShowFeedStates);
    ShowFeedStates();
    connect(FDestinationsPage->BridgeBox(), &TBridgeBox::Changed, this, [this] {
        FEngine.SetBridge(FDestinationsPage->BridgeBox()->Settings(), FDestinationsPage->BridgeBox()->TypedKey());
    });
    connect(&FEngine, &TTremlarkEngine::BridgeStateChanged, this, &TOptionsForm::ShowBridgeState);
    ShowBridgeState();
    FReserveBox->setChecked(settings.Reserve.Enabled);
    connect(FReserveBox, &QCheckBox::toggled, this, [this](bool on) {
        Settings().Reserve.Enabled = on;
        FReserveSize->setEnabled(on);
        FEngine.ApplyDestinations();
    });
    connect(FReserveSize, &QSpinBox::valueChanged, this, [this](int size) {
        Settings().Reserve.Size = size;
        FEngine.ApplyDestinations();
    });
    connect(FEewEditor, &TTemplateEditor::ItemsChanged, this, &TOptionsForm::CountTweetChar);
    connect(FKmmEditor, &TTemplateEditor::ItemsChanged, this, &TOptionsForm::CountTweetChar2);
    connect(FEewEditor, &TTemplateEditor::SampleClicked, this, [this] { Button13Click(false); });
    connect(FKmmEditor, &TTemplateEditor::SampleClicked, this, [this] { Button13Click(true); });
    connect(FButton2, &QPushButton::clicked, FMemo1, &QPlainTextEdit::clear);
    connect(FTestPostPage, &TTestPostPage::PostClicked, this, &TOptionsForm::TestPostClick);
}

void TOptionsForm::ReadIni()
{
    const TPostSettings settings = Settings();
    const TProgramSettings& program = FEngine.Program();
    move(program.Left, program.Top);
    FEewEditor->EnableBox()->setChecked(settings.EEWEnabled);
    FEewEditor->Reload();
    FReplyThreadBox->setChecked(settings.ReplyThread);
    FSignificantBox->setChecked(settings.SignificantOnly);
    FReserveBox->setChecked(settings.Reserve.Enabled);
    FReserveSize->setEnabled(settings.Reserve.Enabled);
    FReserveSize->setValue(settings.Reserve.Size);
    FKmmEditor->EnableBox()->setChecked(settings.KMMEnabled);
    FCheckBox4->setChecked(settings.KMMLogOnly);
    FKmmEditor->Reload();
    FConditionsPage->Refresh();
    FDestinationsPage->Show(settings.XEnabled, settings.XAltText, FEngine.Misskey(), FEngine.MisskeyTokenStored(),
                            FEngine.Bluesky(), FEngine.BlueskyPasswordStored());
    FDestinationsPage->FeedBox()->Show(FEngine.Feed(), FEngine.DmdataKeyStored());
    FDestinationsPage->BridgeBox()->Show(FEngine.Bridge(), FEngine.BridgeKeyStored());
}

// The feed's connections, one line each, above the log; nothing without a feed.
void TOptionsForm::ShowFeedStates()
{
    const QStringList states = FEngine.FeedStates();
    FFeedStates->setText(states.join(u'\n'));
    FFeedStates->setVisible(!states.isEmpty());
}

// The bridge's listener above the log: where it listens or whom it hears; nothing while it is off.
void TOptionsForm::ShowBridgeState()
{
    const QString state = FEngine.BridgeState();
    FBridgeState->setText(state);
    FBridgeState->setVisible(!state.isEmpty());
}

void TOptionsForm::WriteIni()
{
    FEngine.Program().Left = pos().x();
    FEngine.Program().Top = pos().y();
}

// The credentials page shows the token documents the client was made from; a document it cannot
// show leaves the page as it was.
void TOptionsForm::ShowTokens()
{
    const std::pair<void (TCredentialsPage::*)(const QString&), QString> documents[] = {
        {&TCredentialsPage::Set_v1_Tokens, FEngine.Tokens_v1()},
        {&TCredentialsPage::Set_v2_Tokens, FEngine.Tokens_v2()}};
    for (const auto& [show, json] : documents) {
        if (json.isEmpty())
            continue;
        try {
            (FCredentialsPage->*show)(json);
        } catch (const std::exception& e) {
            WriteErrorLog(show == &TCredentialsPage::Set_v1_Tokens ? QStringLiteral("TOptionsForm.Set_v1_Tokens")
                                                                   : QStringLiteral("TOptionsForm.Set_v2_Tokens"),
                          What(e));
        }
    }
}

void TOptionsForm::ShowSettings()
{
    XAccount().ShowQuota(); // a window whose reset passed since the last answer is full again
    show();
    raise();
    activateWindow();
}

void TOptionsForm::AppendMemo(const QString& line)
{
    FMemo1->appendPlainText(line);
}

void TOptionsForm::ShowRateLimit(const QString& text)
{
    FLabeledEdit11->setText(text);
}

void TOptionsForm::ShowQuota(const QString& text)
{
    FQuotaBox->setText(text);
    FQuotaBox->setToolTip(text); // wider than the box when all three windows are known
    FQuotaBox->setCursorPosition(0);
}

void TOptionsForm::TestPostClick()
{
    XAccount().PostTestTweet(FTestPostPage->TweetText(), FTestPostPage->PicturePath(), FTestPostPage->IsAnimatedGif());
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
        FEngine.ShowSample(kmm);
    } catch (const std::exception& e) {
        WriteErrorLog(QStringLiteral("TOptionsForm.Button13Click"), What(e));
    }
}

void TOptionsForm::CountTweetChar()
{
    if (TheFirst)
        return;
    if (const std::optional<QString> label = tremlark::CountTweetChar(Settings().EewTemplate, CountBaseList))
        FEewEditor->SetLengthText(*label);
    ShowWeightedLength(
        FEewEditor, [this] { return SampleEewWeight(Settings()); }, QStringLiteral("TOptionsForm.CountTweetChar"));
}

void TOptionsForm::CountTweetChar2()
{
    if (TheFirst)
        return;
    if (const std::optional<QString> label = tremlark::CountTweetChar2(Settings().KmmTemplate, CountBaseKMMList))
        FKmmEditor->SetLengthText(*label);
    ShowWeightedLength(
        FKmmEditor, [this] { return SampleKmmWeight(Settings()); }, QStringLiteral("TOptionsForm.CountTweetChar2"));
}

} // namespace tremlark::app

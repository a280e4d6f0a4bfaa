#include "TwitterAuthorizeUnit.h"

#include "BrowserFormUnit.h"
#include "ScopeChooser.h"
#include "StateCircle.h"
#include "demo/DemoLogList.h"
#include "demo/GifAnalyzeClassUnit.h"
#include "demo/LogViewLine.h"
#include "demo/TokenFiles.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/ProcessFlags.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <exception>

namespace {

using wrenpost::TAPIVersion;
using wrenpost::TAuthState;

constexpr int LogInterval = 250;
constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;
constexpr int CameraButtonInset = 26;
constexpr int CameraButtonTop = 2;
const QString V1FileName = QStringLiteral("v1_Tokens.json");
const QString V2FileName = QStringLiteral("v2_Tokens.json");
const QString PlainMethod = QStringLiteral("plain");

// The clipboard's text, or empty when there is none.
QString GetClipboardText()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

} // namespace

TTwitterAuthorizeForm::TTwitterAuthorizeForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TwitterAuthorizeForm"));
    setWindowTitle(QStringLiteral("Quillbench Demo"));
    setFixedSize(WindowWidth, WindowHeight);

    TabControl1 = new QTabWidget(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    TabControl1->setStyleSheet(QStringLiteral("QTabBar::tab { width: 150px; height: 24px; font-size: 8pt; }"));
    TabControl1->addTab(BuildSetTokensTab(), QStringLiteral("Set tokens"));
    TabControl1->addTab(BuildApi11Tab(), QStringLiteral("API 1.1 authentication"));
    TabControl1->addTab(BuildApi20Tab(), QStringLiteral("API 2.0 authentication"));
    TabControl1->addTab(BuildToolsTab(), QStringLiteral("Tools"));
    TabControl1->setGeometry(rect());

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("\u25C9"));
    SpeedButton1->setToolTip(QStringLiteral("ScreenShot"));
    SpeedButton1->setFixedSize(22, 22);
    SpeedButton1->setAutoRaise(true);
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });

    Rectangle12 = new TScopeChooser(this);
    connect(Rectangle12, &TScopeChooser::Applied, this, [this](const QString& scopes) { Edit6->setText(scopes); });

    // Creation steps: token files, hidden chooser, scope grid, log queue, log timer.
    LoadTokenFiles();
    Rectangle12->hide();
    Rectangle12->InitScopeGrid();
    FLogList = &DemoLogList();
    Timer1 = new QTimer(this);
    Timer1->setInterval(LogInterval);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    FIsAnimatedGif = false;
    SpeedButton1->move(width() - CameraButtonInset, CameraButtonTop);
    SpeedButton1->raise();
}

TTwitterAuthorizeForm::~TTwitterAuthorizeForm()
{
    try {
        wrenpost::Terminating = true;
        SaveTokenFiles();
    } catch (...) {
    }
    try {
        // The client's workers hand their results to this thread; let them finish before it goes.
        QElapsedTimer waited;
        waited.start();
        while (FTwitter && FTwitter->WorkersRunning() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        FTwitter.reset();
    } catch (...) {
    }
    SetGifAnalyzerLogList(nullptr);
    FLogList = nullptr;
}

void TTwitterAuthorizeForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FShown)
        return;
    FShown = true;
    FormShowFirst();
}

void TTwitterAuthorizeForm::FormShowFirst()
{
    FTwitter = std::make_unique<wrenpost::TWrenpost2>(wrenpost::DemoHostSettings(nullptr));
    FTwitter->SetBrowserFormShow([this](const std::string& Url, const std::string& Hint) {
        if (FBrowserForm)
            FBrowserForm->BrowserFormShow(QString::fromStdString(Url), QString::fromStdString(Hint));
    });
    FTwitter->SetAuthStateChanged([this](TAuthState state, TAPIVersion version) { AuthStateChanged(state, version); });
    FTwitter->SetSetJsonEvent_v1([this](const std::string& json) { v1_SetJson(QString::fromStdString(json)); });
    FTwitter->SetSetJsonEvent_v2([this](const std::string& json) { v2_SetJson(QString::fromStdString(json)); });
    FTwitter->Set_v1_Tokens(TokensToJson_v1().toStdString());
    FTwitter->Set_v2_Tokens(TokensToJson_v2().toStdString());
    // From here on the client's reports reach the log view.
    FTwitter->SetHostSettings(wrenpost::DemoHostSettings(FLogList));
    SetGifAnalyzerLogList(FLogList);
    TabControl1->setCurrentIndex(Button7->isEnabled() && Button5->isEnabled() ? 3 : 0);
}

void TTwitterAuthorizeForm::closeEvent(QCloseEvent* event)
{
    wrenpost::Terminating = true;
    event->accept();
    if (!FClosed) {
        FClosed = true;
        emit Closed();
    }
}

void TTwitterAuthorizeForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    TabControl1->setGeometry(rect());
    SpeedButton1->move(width() - CameraButtonInset, CameraButtonTop);
}

void TTwitterAuthorizeForm::AuthStateChanged(TAuthState AuthState, TAPIVersion APIVersion)
{
    if (APIVersion == TAPIVersion::av20)
        ShowAuthState_v2(AuthState);
    else
        ShowAuthState_v1(AuthState);
}

void TTwitterAuthorizeForm::v1_SetJson(const QString& Json)
{
    JsonToTokens_v1(Json);
}

void TTwitterAuthorizeForm::v2_SetJson(const QString& Json)
{
    JsonToTokens_v2(Json);
}

void TTwitterAuthorizeForm::AddLog(const QString& text)
{
    if (FLogList)
        FLogList->Add(text.toStdString());
}

void TTwitterAuthorizeForm::Timer1Timer()
{
    Timer1->stop();
    try {
        if (FLogList) {
            for (const std::string& entry : FLogList->TakeAll())
                AppendToLogView(LogViewLine(QDateTime::currentDateTime(), QString::fromStdString(entry)));
        }
    } catch (...) {
        // The drain goes on at the next tick.
    }
    Timer1->start();
}

void TTwitterAuthorizeForm::AppendToLogView(const QString& text)
{
    Memo1->appendPlainText(text);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TTwitterAuthorizeForm::LoadTokenFiles()
{
    if (QFile::exists(V1FileName))
        JsonToTokens_v1(ReadTokenFile(V1FileName));
    if (QFile::exists(V2FileName))
        JsonToTokens_v2(ReadTokenFile(V2FileName));
}

void TTwitterAuthorizeForm::SaveTokenFiles()
{
    for (const auto& [name, json] :
         {std::pair{V1FileName, TokensToJson_v1()}, std::pair{V2FileName, TokensToJson_v2()}}) {
        try {
            WriteTokenFile(name, json);
        } catch (const std::exception& e) {
            // The log view is going away; the terminal is the one place left to tell.
            qWarning("TTwitterAuthorizeForm.SaveTokenFiles: %s: %s", qPrintable(name), e.what());
        }
    }
}

QString TTwitterAuthorizeForm::TokensToJson_v1() const
{
    return TokenFieldsToJson({{QStringLiteral("consumer_key"), Edit1->text()},
                              {QStringLiteral("consumer_key_secret"), Edit2->text()},
                              {QStringLiteral("bearer_token"), Edit15->text()},
                              {QStringLiteral("access_token"), Edit3->text()},
                              {QStringLiteral("access_token_secret"), Edit4->text()}});
}

QString TTwitterAuthorizeForm::TokensToJson_v2() const
{
    return TokenFieldsToJson(
        {{QStringLiteral("client_id"), Edit8->text()},
         {QStringLiteral("client_id_secret"), Edit7->text()},
         {QStringLiteral("scopes"), Edit6->text()},
         {QStringLiteral("redirect_url"), Edit5->text()},
         {QStringLiteral("challenge_method"), RadioButton1->isChecked() ? PlainMethod : QStringLiteral("S256")},
         {QStringLiteral("refresh_token"), Edit13->text()},
         {QStringLiteral("bearer_token"), Edit12->text()},
         {QStringLiteral("bearer_token_obtained_at"), Edit11->text()}});
}

void TTwitterAuthorizeForm::JsonToTokens_v1(const QString& Json)
{
    const auto values = TokenJsonValues(Json);
    if (!values)
        return;
    const std::pair<const char*, QLineEdit*> fields[] = {{"consumer_key", Edit1},
                                                         {"consumer_key_secret", Edit2},
                                                         {"bearer_token", Edit15},
                                                         {"access_token", Edit3},
                                                         {"access_token_secret", Edit4}};
    for (const auto& [key, edit] : fields)
        if (const auto found = values->find(QString::fromLatin1(key)); found != values->end())
            edit->setText(found->second);
    ShowAuthState_v1(!Edit3->text().isEmpty() && !Edit4->text().isEmpty() ? TAuthState::osAuthorized
                                                                          : TAuthState::osNoneAuthorized);
}

void TTwitterAuthorizeForm::JsonToTokens_v2(const QString& Json)
{
    const auto values = TokenJsonValues(Json);
    if (!values)
        return;
    const std::pair<const char*, QLineEdit*> fields[] = {{"client_id", Edit8},
                                                         {"client_id_secret", Edit7},
                                                         {"scopes", Edit6},
                                                         {"redirect_url", Edit5},
                                                         {"refresh_token", Edit13},
                                                         {"bearer_token", Edit12},
                                                         {"bearer_token_obtained_at", Edit11}};
    for (const auto& [key, edit] : fields)
        if (const auto found = values->find(QString::fromLatin1(key)); found != values->end())
            edit->setText(found->second);
    if (const auto method = values->find(QStringLiteral("challenge_method")); method != values->end()) {
        if (method->second == PlainMethod)
            RadioButton1->setChecked(true);
        else
            RadioButton2->setChecked(true);
    }
    if (Edit11->text().isEmpty())
        Edit11->setText(ZeroDateTimeText());
    ShowAuthState_v2(!Edit13->text().isEmpty() && !Edit12->text().isEmpty() ? TAuthState::osAuthorized
                                                                            : TAuthState::osNoneAuthorized);
}

void TTwitterAuthorizeForm::ShowAuthState_v1(TAuthState state)
{
    Circle1->SetCurrent(state == TAuthState::osNoneAuthorized);
    Circle2->SetCurrent(state == TAuthState::osInProcess);
    Circle6->SetCurrent(state == TAuthState::osAuthorized);
    Button1->setEnabled(state == TAuthState::osNoneAuthorized);
    Button2->setEnabled(state == TAuthState::osInProcess);
    Button7->setEnabled(state == TAuthState::osAuthorized);
}

void TTwitterAuthorizeForm::ShowAuthState_v2(TAuthState state)
{
    Circle3->SetCurrent(state == TAuthState::osNoneAuthorized);
    Circle4->SetCurrent(state == TAuthState::osInProcess);
    Circle5->SetCurrent(state == TAuthState::osAuthorized);
    Button3->setEnabled(state == TAuthState::osNoneAuthorized);
    Button4->setEnabled(false); // only a captured redirect with a code enables it
    Button5->setEnabled(state == TAuthState::osAuthorized);
}

void TTwitterAuthorizeForm::PasteToken(int tag)
{
    QLineEdit* const fields[] = {Edit22, Edit21, Edit20, Edit19, Edit18, Edit24, Edit23};
    if (tag >= 0 && tag < static_cast<int>(std::size(fields)))
        fields[tag]->setText(GetClipboardText());
    if (!Edit22->text().isEmpty() && !Edit21->text().isEmpty() && !Edit24->text().isEmpty() &&
        !Edit23->text().isEmpty()) {
        Button13->setStyleSheet(QStringLiteral("color: #0000FF; font-weight: bold;"));
    }
}

void TTwitterAuthorizeForm::Button13Click()
{
    Edit1->setText(Edit22->text());
    Edit2->setText(Edit21->text());
    Edit15->clear();
    Edit3->clear();
    Edit4->clear();
    ShowAuthState_v1(TAuthState::osNoneAuthorized);
    Edit8->setText(Edit24->text());
    Edit7->setText(Edit23->text());
    Edit13->clear();
    Edit12->clear();
    ShowAuthState_v2(TAuthState::osNoneAuthorized);
}

void TTwitterAuthorizeForm::Button1Click()
{
    if (!FTwitter)
        return;
    Edit9->clear();
    FTwitter->Set_v1_Tokens(TokensToJson_v1().toStdString());
    FTwitter->Authorize_v1();
}

void TTwitterAuthorizeForm::EditButton3Click()
{
    Edit9->setText(GetClipboardText());
}

void TTwitterAuthorizeForm::Button2Click()
{
    if (FTwitter)
        FTwitter->GetAccessToken_v1(Edit9->text().toStdString());
}

void TTwitterAuthorizeForm::Button3Click()
{
    if (!FTwitter)
        return;
    Edit10->clear();
    FTwitter->Set_v2_Tokens(TokensToJson_v2().toStdString());
    FTwitter->Authorize_v2();
}

void TTwitterAuthorizeForm::UrlChanged(const QString& NewUrl)
{
    const bool inProgress = TabControl1->currentIndex() == 2 && !Button3->isEnabled() && !Button5->isEnabled();
    if (!inProgress)
        return;
    Edit10->setText(NewUrl);
    Button4->setEnabled(NewUrl.contains(QStringLiteral("code="), Qt::CaseSensitive));
}

void TTwitterAuthorizeForm::Button4Click()
{
    if (!FTwitter || !Edit10->text().contains(QStringLiteral("code="), Qt::CaseSensitive))
        return;
    FTwitter->GetAccessToken_v2(Edit10->text().toStdString());
    Button4->setEnabled(false);
}

void TTwitterAuthorizeForm::EditButton1Click()
{
    if (FTwitter)
        FTwitter->BrowserNavigate(Edit5->text().toStdString());
}

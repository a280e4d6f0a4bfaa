/*
 * Runs the demo's main window as a hub between its pages, the API client and a browser window it
 * knows only through signals. Construction builds the pages, loads the token files into them and
 * starts the log timer; the client is made at the first show and seeded with the tokens the pages
 * then hold. Clicks travel from a page's button through a handler here back to a page, often with
 * the client as argument, while the client's callbacks return states and token JSON to the pages.
 * Destruction saves the tokens first, then waits for the client's workers before releasing it.
 */
#include "TwitterAuthorizeUnit.h"

#include "Api11Page.h"
#include "Api20Page.h"
#include "ScopeChooser.h"
#include "SetTokensPage.h"
#include "ToolsPage.h"
#include "common/AppFolder.h"
#include "demo/DemoLogList.h"
#include "demo/GifAnalyzeClassUnit.h"
#include "demo/LogViewLine.h"
#include "demo/TokenFiles.h"
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/ProcessFlags.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>

#include <exception>
#include <stdexcept>
#include <utility>

namespace quillbench::app {
namespace {

using wrenpost::TAPIVersion;
using wrenpost::TAuthState;

// In milliseconds: the log view is refreshed at most four times a second.
constexpr int LogInterval = 250;
constexpr int WindowWidth = 640;
constexpr int WindowHeight = 480;
// Counted from the window's right edge: at width 640 the 22-pixel button starts at 614 and leaves
// a 4-pixel margin.
constexpr int CameraButtonInset = 26;
constexpr int CameraButtonTop = 2;
// Must match the order of the addTab calls in the constructor, where the tools page is the fourth,
// counted from 0.
constexpr int ToolsPageIndex = 3;
const QString V1FileName = QStringLiteral("v1_Tokens.json");
const QString V2FileName = QStringLiteral("v2_Tokens.json");

} // namespace

TTwitterAuthorizeForm::TTwitterAuthorizeForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TwitterAuthorizeForm"));
    setWindowTitle(QStringLiteral("Quillbench Demo"));
    setFixedSize(WindowWidth, WindowHeight);

    FTabControl1 = new QTabWidget(this);
    FTabControl1->setObjectName(QStringLiteral("TabControl1"));
    FTabControl1->setStyleSheet(QStringLiteral("QTabBar::tab { width: 150px; height: 24px; font-size: 8pt; }"));
    // The pages are made without a parent; addTab hands them to the tab control, which then
    // deletes them with itself.
    FSetTokensPage = new TSetTokensPage;
    FApi11Page = new TApi11Page;
    FApi20Page = new TApi20Page;
    FToolsPage = new TToolsPage;
    FTabControl1->addTab(FSetTokensPage, QStringLiteral("Set tokens"));
    FTabControl1->addTab(FApi11Page, QStringLiteral("API 1.1 authentication"));
    FTabControl1->addTab(FApi20Page, QStringLiteral("API 2.0 authentication"));
    FTabControl1->addTab(FToolsPage, QStringLiteral("Tools"));
    FTabControl1->setGeometry(rect());

    // A child of the form and not of the tab control, so it stays visible over every tab and is
    // left out of the screenshot.
    FSpeedButton1 = new QToolButton(this);
    FSpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    FSpeedButton1->setText(QStringLiteral("\u25C9"));
    FSpeedButton1->setToolTip(QStringLiteral("ScreenShot"));
    FSpeedButton1->setFixedSize(22, 22);
    FSpeedButton1->setAutoRaise(true);

    FRectangle12 = new TScopeChooser(this);
    connect(FRectangle12, &TScopeChooser::Applied, FApi20Page, &TApi20Page::SetScopes);
    // Needs the pages and the screenshot button to exist already, since it connects to their
    // widgets.
    ConnectHandlers();

    // Creation steps: token files, hidden chooser, scope grid, log queue, log timer.
    LoadTokenFiles();
    FRectangle12->hide();
    FRectangle12->InitScopeGrid();
    FLogList = &DemoLogList();
    FTimer1 = new QTimer(this);
    FTimer1->setInterval(LogInterval);
    connect(FTimer1, &QTimer::timeout, this, &TTwitterAuthorizeForm::Timer1Timer);
    FTimer1->start();
    FSpeedButton1->move(width() - CameraButtonInset, CameraButtonTop);
    // Siblings stack in order of creation, so without this the chooser, made later, would lie over
    // the button.
    FSpeedButton1->raise();
}

TTwitterAuthorizeForm::~TTwitterAuthorizeForm()
{
    try {
        // closeEvent sets this too; here it also covers a form destroyed without having been
        // closed.
        wrenpost::Terminating = true;
        // The pages are still alive here, because Qt deletes child widgets only in the base class
        // destructor, after this body.
        SaveTokenFiles();
    } catch (...) {
    }
    try {
        // The client's workers hand their results to this thread; let them finish before it goes.
        QElapsedTimer waited;
        waited.start();
        // Pumping events lets results queued for this thread be delivered while it waits, and the
        // short sleep keeps the loop from spinning. After 30 seconds the wait ends even if workers
        // are still running.
        while (FTwitter && FTwitter->WorkersRunning() && waited.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // The client's callbacks capture this form and reach its pages, so the client goes while
        // both are intact.
        FTwitter.reset();
    } catch (...) {
    }
    SetGifAnalyzerLogList(nullptr);
    // AddLog and Timer1Timer test this pointer, so from here on they do nothing with the queue.
    FLogList = nullptr;
}

void TTwitterAuthorizeForm::ConnectHandlers()
{
    // The handlers take no arguments, so Qt drops the checked flag that clicked carries.
    const auto onClick = [this](QAbstractButton* button, void (TTwitterAuthorizeForm::*handler)()) {
        connect(button, &QAbstractButton::clicked, this, handler);
    };
    onClick(FSetTokensPage->Button13(), &TTwitterAuthorizeForm::Button13Click);
    onClick(FApi11Page->Button1(), &TTwitterAuthorizeForm::Button1Click);
    onClick(FApi11Page->EditButton3(), &TTwitterAuthorizeForm::EditButton3Click);
    onClick(FApi11Page->Button2(), &TTwitterAuthorizeForm::Button2Click);
    onClick(FApi20Page->Button3(), &TTwitterAuthorizeForm::Button3Click);
    onClick(FApi20Page->Button4(), &TTwitterAuthorizeForm::Button4Click);
    onClick(FApi20Page->EditButton1(), &TTwitterAuthorizeForm::EditButton1Click);
    onClick(FApi20Page->EllipsesEditButton1(), &TTwitterAuthorizeForm::EllipsesEditButton1Click);
    onClick(FToolsPage->Button6(), &TTwitterAuthorizeForm::Button6Click);
    onClick(FToolsPage->Button8(), &TTwitterAuthorizeForm::Button8Click);
    onClick(FToolsPage->Button10(), &TTwitterAuthorizeForm::Button10Click);
    onClick(FToolsPage->Button12(), &TTwitterAuthorizeForm::Button12Click);
    onClick(FToolsPage->Button14(), &TTwitterAuthorizeForm::Button14Click);
    onClick(FToolsPage->Button15(), &TTwitterAuthorizeForm::Button15Click);
    onClick(FToolsPage->ClearEditButton1(), &TTwitterAuthorizeForm::ClearEditButton1Click);
    onClick(FToolsPage->EllipsesEditButton2(), &TTwitterAuthorizeForm::EllipsesEditButton2Click);
    onClick(FSpeedButton1, &TTwitterAuthorizeForm::SpeedButton1Click);
    // Connects signal to signal: the page's choice is emitted again as the form's own, for the
    // browser window to pick up.
    connect(FToolsPage, &TToolsPage::VideoChosen, this, &TTwitterAuthorizeForm::VideoShowRequested);
    connect(FToolsPage, &TToolsPage::LogLine, this, &TTwitterAuthorizeForm::AddLog);
}

void TTwitterAuthorizeForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the window is shown anew; a second pass would replace the
    // client and its state.
    if (FShown)
        return;
    FShown = true;
    FormShowFirst();
}

void TTwitterAuthorizeForm::FormShowFirst()
{
    // Starts without a log queue, so nothing reported while the callbacks and tokens are being set
    // reaches the log view.
    FTwitter = std::make_unique<wrenpost::TWrenpost2>(wrenpost::DemoHostSettings(nullptr));
    FTwitter->SetBrowserFormShow([this](const std::string& Url, const std::string& Hint) {
        emit BrowserFormShowRequested(QString::fromStdString(Url), QString::fromStdString(Hint));
    });
    FTwitter->SetAuthStateChanged([this](TAuthState state, TAPIVersion version) { AuthStateChanged(state, version); });
    // Token JSON from the client ends up in the pages, which is where SaveTokenFiles later reads
    // it from.
    FTwitter->SetSetJsonEvent_v1([this](const std::string& json) { v1_SetJson(QString::fromStdString(json)); });
    FTwitter->SetSetJsonEvent_v2([this](const std::string& json) { v2_SetJson(QString::fromStdString(json)); });
    // Takes the tokens from the pages and not from the files, so LoadTokenFiles must have run
    // before; the constructor sees to that.
    FTwitter->Set_v1_Tokens(FApi11Page->TokensToJson().toStdString());
    FTwitter->Set_v2_Tokens(FApi20Page->TokensToJson().toStdString());
    // From here on the client's reports reach the log view.
    FTwitter->SetHostSettings(wrenpost::DemoHostSettings(FLogList));
    SetGifAnalyzerLogList(FLogList);
    // Both APIs must be authorized to open on the tools: with 1.1 authorized and 2.0 not, the
    // index is 0, the token page.
    FTabControl1->setCurrentIndex(FApi11Page->Authorized() && FApi20Page->Authorized() ? ToolsPageIndex : 0);
}

void TTwitterAuthorizeForm::closeEvent(QCloseEvent* event)
{
    wrenpost::Terminating = true;
    event->accept();
    // A window can be closed more than once, for instance by the user and then by a stop signal;
    // Closed is still emitted a single time.
    if (!FClosed) {
        FClosed = true;
        emit Closed();
    }
}

void TTwitterAuthorizeForm::resizeEvent(QResizeEvent* event)
{
    // Qt holds back the resize event of a hidden widget until it is shown, so the constructor's
    // setFixedSize, called before the tab control exists, does not bring control here too early.
    QWidget::resizeEvent(event);
    FTabControl1->setGeometry(rect());
    FSpeedButton1->move(width() - CameraButtonInset, CameraButtonTop);
}

void TTwitterAuthorizeForm::AuthStateChanged(TAuthState AuthState, TAPIVersion APIVersion)
{
    // Any version other than av20 is shown on the 1.1 page.
    if (APIVersion == TAPIVersion::av20)
        FApi20Page->ShowAuthState(AuthState);
    else
        FApi11Page->ShowAuthState(AuthState);
}

void TTwitterAuthorizeForm::v1_SetJson(const QString& Json)
{
    FApi11Page->JsonToTokens(Json);
}

void TTwitterAuthorizeForm::v2_SetJson(const QString& Json)
{
    FApi20Page->JsonToTokens(Json);
}

void TTwitterAuthorizeForm::UrlChanged(const QString& NewUrl)
{
    // Only the 2.0 flow watches redirects, and only while its page is in front.
    if (FTabControl1->currentWidget() == FApi20Page)
        FApi20Page->ShowRedirect(NewUrl);
}

void TTwitterAuthorizeForm::AddVideoMetaData(const QString& AText)
{
    FToolsPage->AddVideoMetaData(AText);
}

void TTwitterAuthorizeForm::AddLog(const QString& text)
{
    if (FLogList)
        FLogList->Add(text.toStdString());
}

bool TTwitterAuthorizeForm::IsAnimatedGif() const
{
    return FToolsPage->IsAnimatedGif();
}

void TTwitterAuthorizeForm::Timer1Timer()
{
    // Stopped during the drain, so a slow one cannot be entered again and the next interval counts
    // from its end.
    FTimer1->stop();
    try {
        if (FLogList) {
            // The time is read here and not when the entry was queued, so a line's stamp can lag
            // its event by about one interval.
            for (const std::string& entry : FLogList->TakeAll())
                FToolsPage->AppendToLogView(LogViewLine(QDateTime::currentDateTime(), QString::fromStdString(entry)));
        }
    } catch (...) {
        // The drain goes on at the next tick.
    }
    // Stands after the catch so that a failed drain still restarts the timer.
    FTimer1->start();
}

void TTwitterAuthorizeForm::LoadTokenFiles()
{
    // With no file, the page keeps the values it was built with.
    if (QFile::exists(V1FileName))
        FApi11Page->JsonToTokens(ReadTokenFile(V1FileName));
    if (QFile::exists(V2FileName))
        FApi20Page->JsonToTokens(ReadTokenFile(V2FileName));
}

void TTwitterAuthorizeForm::SaveTokenFiles()
{
    // Both JSON texts are built before the first write, so a failure while building either one
    // leaves both files untouched.
    for (const auto& [name, json] :
         {std::pair{V1FileName, FApi11Page->TokensToJson()}, std::pair{V2FileName, FApi20Page->TokensToJson()}}) {
        // Each file has its own try: if v1_Tokens.json cannot be written, v2_Tokens.json still
        // gets its turn.
        try {
            WriteTokenFile(name, json);
        } catch (const std::exception& e) {
            // The log view is going away; the terminal is the one place left to tell.
            qWarning("TTwitterAuthorizeForm.SaveTokenFiles: %s: %s", qPrintable(name), e.what());
        }
    }
}

void TTwitterAuthorizeForm::Button13Click()
{
    // Copies the entered keys into the two API pages; the token page itself takes no part in the
    // authorization steps.
    FApi11Page->SetConsumerKeys(FSetTokensPage->ConsumerKey(), FSetTokensPage->ConsumerKeySecret());
    FApi20Page->SetClient(FSetTokensPage->ClientId(), FSetTokensPage->ClientSecret());
}

void TTwitterAuthorizeForm::Button1Click()
{
    // The client is null until the window is first shown, hence this test in the handlers that use
    // it.
    if (FTwitter)
        FApi11Page->StartAuthorization(*FTwitter);
}

void TTwitterAuthorizeForm::EditButton3Click()
{
    FApi11Page->PastePin();
}

void TTwitterAuthorizeForm::Button2Click()
{
    if (FTwitter)
        FApi11Page->GetAccessToken(*FTwitter);
}

void TTwitterAuthorizeForm::Button3Click()
{
    if (FTwitter)
        FApi20Page->StartAuthorization(*FTwitter);
}

void TTwitterAuthorizeForm::Button4Click()
{
    if (FTwitter)
        FApi20Page->GetAccessToken(*FTwitter);
}

void TTwitterAuthorizeForm::EditButton1Click()
{
    if (FTwitter)
        FTwitter->BrowserNavigate(FApi20Page->RedirectUrl().toStdString());
}

void TTwitterAuthorizeForm::EllipsesEditButton1Click()
{
    // The chooser starts from the page's current scopes; its answer comes back later through
    // Applied, which the constructor ties to SetScopes.
    FRectangle12->Open(FApi20Page->Scopes());
}

void TTwitterAuthorizeForm::Button6Click()
{
    emit BrowserFormShowRequested(FToolsPage->NavigateAddress(), QString());
}

void TTwitterAuthorizeForm::Button8Click()
{
    if (FTwitter)
        FToolsPage->GetAboutMe(*FTwitter);
}

void TTwitterAuthorizeForm::Button10Click()
{
    if (!FTwitter)
        return;
    // Comes after the client test, so without a client the browser window is left as it is, and
    // before the post, so it is out of the way by then.
    emit BrowserFormHideRequested();
    FToolsPage->PostTweet(*FTwitter);
}

void TTwitterAuthorizeForm::Button12Click()
{
    if (FTwitter)
        FToolsPage->ShowRateLimit(*FTwitter);
}

void TTwitterAuthorizeForm::Button14Click()
{
    FToolsPage->BoldSelection();
}

void TTwitterAuthorizeForm::Button15Click()
{
    FToolsPage->ClearText();
}

void TTwitterAuthorizeForm::ClearEditButton1Click()
{
    FToolsPage->ClearMedia();
}

void TTwitterAuthorizeForm::EllipsesEditButton2Click()
{
    FToolsPage->ChooseMedia();
}

void TTwitterAuthorizeForm::SpeedButton1Click()
{
    try {
        // Renders the tab control and its children only; the chooser and the screenshot button are
        // its siblings and do not appear.
        const QPixmap shot = FTabControl1->grab();
        if (shot.isNull())
            return;
        const QString folder = AppDir() + QStringLiteral("/ScreenShot");
        // mkpath also succeeds when the folder already exists, so only a real failure throws.
        if (!QDir().mkpath(folder))
            throw std::runtime_error("cannot make the folder " + folder.toStdString());
        // The name runs from year down to second, so files sort by time; a shot at 14:07:09 ends
        // in "-140709.png".
        const QString path = folder + u'/' + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss")) +
                             QStringLiteral(".png");
        // save reports failure by returning false; throwing brings it to the same log line as a
        // folder failure.
        if (!shot.save(path, "PNG"))
            throw std::runtime_error("cannot write " + path.toStdString());
    } catch (const std::exception& e) {
        // The message goes into the queue and shows up in the log view at a later timer tick.
        AddLog(QStringLiteral("TTwitterAuthorizeForm.SpeedButton1Click: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace quillbench::app

/*
 * Drives the demo's windows inside the test process while the emulator they talk to runs as a
 * child process. The suite setup creates the QApplication, starts the emulator and puts its
 * address and authority file into environment variables before it binds the library to the demo. A
 * test then calls StartProgram, acts through widgets and page scripts as a user would, and
 * TearDown closes the windows again. Waits for windows and pages go through RunUntil, which keeps
 * Qt's events flowing on the test's own thread. The lookups of windows and controls dereference
 * FProgram, so they need a started program.
 */
#include "QuillbenchTestSupport.h"
#include "EndsWithTest.h"

#include "BrowserFormUnit.h"
#include "DemoBinding.h"
#include "QuillbenchProgram.h"
#include "StateCircle.h"
#include "TwitterAuthorizeUnit.h"
#include "common/AppFolder.h"
#include "wrenpost2/ProcessFlags.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace quillbench::app;

namespace quillbenchtest {
namespace {

// Built on the first call and kept for the rest of the process, since Qt allows one application
// object at a time. argc and argv are static because QApplication keeps referring to them for its
// whole life.
QApplication& Application()
{
    static int argc = 1;
    static char name[] = "quillbench_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The browser's sandbox cannot start as root; only then is it switched off.
        if (geteuid() == 0)
            setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        // Qt WebEngine takes custom URL schemes only before the application object exists, so this
        // call must stay ahead of the constructor.
        RegisterGateScheme();
        // The media dialog is answered through its widgets.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        return new QApplication(argc, argv);
    }();
    return *app;
}

QString FolderText(const testsupport::TempFolder& folder)
{
    return QString::fromStdString(folder.Path().string());
}

} // namespace

// Port 0 leaves the choice of port to the system, so the address has to be read from the line the
// process prints. Failing to start, 30 s without output or an unexpected line throws, which fails
// the suite's setup.
TEmulatorProcess::TEmulatorProcess(const QString& folder) : FRecordFile(folder + QStringLiteral("/requests.jsonl"))
{
    // Keeps error output out of the channel readLine() reads, where it could be mistaken for the
    // address line.
    FProcess.setProcessChannelMode(QProcess::SeparateChannels);
    testsupport::EndsWithTest(FProcess);
    FProcess.start(QStringLiteral(EMULATOR_EXE),
                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--record"), FRecordFile});
    if (!FProcess.waitForStarted() || !FProcess.waitForReadyRead(30000))
        throw std::runtime_error("the emulator did not start");
    // The address ends at the first blank, while the authority file's path takes the rest of the
    // line and may contain blanks itself.
    static const QRegularExpression line(QStringLiteral("^listening on (https://\\S+) ca=(.+)$"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(FProcess.readLine()).trimmed());
    if (!match.hasMatch())
        throw std::runtime_error("the emulator printed no address");
    FBase = match.captured(1);
    FCaFile = match.captured(2);
}

// Asks the process to end, gives it 10 s and then kills it. The last wait collects a killed
// process and returns at once if it had already ended.
TEmulatorProcess::~TEmulatorProcess()
{
    FProcess.terminate();
    if (!FProcess.waitForFinished(10000))
        FProcess.kill();
    FProcess.waitForFinished();
}

// Reads the whole record file again at each call, one JSON object per line, so the result is a
// snapshot in the file's order. A file that cannot be opened yet counts as no requests, and a key
// missing from a line becomes an empty string.
std::vector<TRecorded> TEmulatorProcess::Requests() const
{
    std::vector<TRecorded> requests;
    QFile file(FRecordFile);
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    while (!file.atEnd()) {
        const QJsonObject line = QJsonDocument::fromJson(file.readLine()).object();
        requests.push_back({line.value(QStringLiteral("method")).toString().toStdString(),
                            line.value(QStringLiteral("path")).toString().toStdString(),
                            line.value(QStringLiteral("query")).toString().toStdString(),
                            line.value(QStringLiteral("body")).toString().toStdString()});
    }
    return requests;
}

// Compares the whole path; the query is a field of its own and plays no part. Moving out of the
// loop is fine because Requests() returns a fresh vector.
std::vector<TRecorded> TEmulatorProcess::RequestsTo(const std::string& path) const
{
    std::vector<TRecorded> found;
    for (TRecorded& request : Requests())
        if (request.Path == path)
            found.push_back(std::move(request));
    return found;
}

// The condition is tested before any event is processed and once more at the end, so one that came
// true in the last round still counts after the limit. It therefore runs at least twice and must
// bear repetition. The short sleep keeps an idle wait from using a full core.
bool RunUntil(const std::function<bool()>& done, int limitMs)
{
    QDeadlineTimer limit(limitMs);
    while (!done() && !limit.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// The page answers through a callback that needs the event loop, so the wait must pump events
// instead of blocking. Without an answer in 10 s the result is an invalid QVariant, which reads as
// an empty string.
QVariant RunScript(QWebEngineView& view, const QString& script)
{
    bool answered = false;
    QVariant result;
    view.page()->runJavaScript(script, [&answered, &result](const QVariant& value) {
        result = value;
        answered = true;
    });
    RunUntil([&answered] { return answered; }, 10000);
    return result;
}

void QuillbenchTest::SetUpTestSuite()
{
    Application();
    EmulatorFolder = new testsupport::TempFolder;
    FEmulator = new TEmulatorProcess(FolderText(*EmulatorFolder));
    // The three hosts lead to the one emulator. setenv copies the value, so the temporary byte
    // array may end with the statement.
    for (const char* host : {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"})
        setenv(host, FEmulator->Base().toUtf8().constData(), 1);
    setenv("WRENPOST_CA_FILE", FEmulator->CaFile().toUtf8().constData(), 1);
    BindLibraryToDemo();
}

// The emulator goes before its folder because its record file lies there.
void QuillbenchTest::TearDownTestSuite()
{
    delete FEmulator;
    FEmulator = nullptr;
    delete EmulatorFolder;
    EmulatorFolder = nullptr;
}

// googletest builds a new fixture object for each test, so FWork and FApp are new folders here.
// The flag, the working directory and the AppDir belong to the process and must be set anew.
void QuillbenchTest::SetUp()
{
    wrenpost::Terminating = false;
    std::filesystem::current_path(FWork.Path());
    SetAppDir(AppFolder());
}

// The windows close while the test's folder is still current, and the process leaves that folder
// before the fixture's members are destroyed. The flag is cleared last, whatever closing the
// windows made of it.
void QuillbenchTest::TearDown()
{
    EndProgram();
    std::filesystem::current_path(testsupport::TestRoot());
    wrenpost::Terminating = false;
}

// May be called again within a test after EndProgram. Without that call the new program would be
// constructed before the assignment destroys the old one.
void QuillbenchTest::StartProgram()
{
    wrenpost::Terminating = false;
    FProgram = std::make_unique<TQuillbenchProgram>();
    FProgram->MainForm().show();
    RunUntil([this] { return FProgram->MainForm().ClientExists(); });
}

// Does nothing without a program, so TearDown may follow a test that ended it itself.
void QuillbenchTest::EndProgram()
{
    if (!FProgram)
        return;
    FProgram->MainForm().close();
    FProgram.reset();
}

QWidget* QuillbenchTest::MainWindow() const
{
    return &FProgram->MainForm();
}

QWidget* QuillbenchTest::BrowserWindow() const
{
    return &FProgram->BrowserForm();
}

QWebEngineView* QuillbenchTest::WebView() const
{
    return FProgram->BrowserForm().WebBrowser();
}

// ASSERT_NE returns from this method only, so a caller goes on after a missing button. Qt's
// click() has no effect on a disabled button.
void QuillbenchTest::Click(const char* name) const
{
    QAbstractButton* button = MainWindow()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

void QuillbenchTest::ClickInBrowser(const char* name) const
{
    QAbstractButton* button = BrowserWindow()->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
}

void QuillbenchTest::SelectTab(int index) const
{
    Control<QTabWidget>("TabControl1")->setCurrentIndex(index);
}

// Tries the three widget types in turn and takes the first match. An unknown name is recorded as a
// failure and gives an empty string, since a fatal assertion cannot be used in a function that
// returns a value.
QString QuillbenchTest::Text(const char* name) const
{
    if (auto* edit = MainWindow()->findChild<QLineEdit*>(QString::fromLatin1(name)))
        return edit->text();
    if (auto* label = MainWindow()->findChild<QLabel*>(QString::fromLatin1(name)))
        return label->text();
    if (auto* memo = MainWindow()->findChild<QPlainTextEdit*>(QString::fromLatin1(name)))
        return memo->toPlainText();
    ADD_FAILURE() << "no text control " << name;
    return {};
}

void QuillbenchTest::Paste(const char* button, const QString& text) const
{
    QGuiApplication::clipboard()->setText(text);
    Click(button);
}

void QuillbenchTest::SetEmulatorCredentials() const
{
    Paste("EditButton5", QStringLiteral("wrenpostEmulatorConsumerKey"));
    Paste("EditButton6", QStringLiteral("wrenpostEmulatorConsumerSecret0123456789"));
    Paste("EditButton10", QStringLiteral("wrenpostEmulatorClientId"));
    Paste("EditButton11", QStringLiteral("wrenpostEmulatorClientSecret0123456789abcdef"));
    Click("Button13");
}

// Asks again until the text appears, because a view may not exist yet and a page still loading may
// have no body. The search is case-sensitive and looks at the rendered text.
bool QuillbenchTest::PageShows(const QString& text) const
{
    return RunUntil([this, &text] {
        return WebView() && RunScript(*WebView(), QStringLiteral("document.body ? document.body.innerText : ''"))
                                .toString()
                                .contains(text);
    });
}

void QuillbenchTest::AuthorizePin() const
{
    SelectTab(1);
    Click("Button1");
    ASSERT_TRUE(RunUntil([this] { return BrowserWindow()->isVisible(); }));
    EXPECT_EQ(BrowserControl<QLabel>("Label2")->text(), QStringLiteral("Login and authorize a app"));
    ASSERT_TRUE(PageShows(QStringLiteral("would like to use your account")));
    RunScript(*WebView(), QStringLiteral("document.getElementById('allow').click()"));
    ASSERT_TRUE(PageShows(QStringLiteral("enter this PIN")));
    // Read only once the PIN page shows: on an earlier page the element is missing and the script
    // would yield nothing. The PIN is then pasted back by hand, as this flow has no redirect to
    // carry it.
    const QString pin = RunScript(*WebView(), QStringLiteral("document.getElementById('pin').textContent")).toString();
    ASSERT_EQ(pin.size(), 7);
    Paste("EditButton3", pin);
    EXPECT_EQ(Text("Edit9"), pin);
    Click("Button2");
    ASSERT_TRUE(RunUntil([this] { return Control<TStateCircle>("Circle6")->Current(); }));
}

void QuillbenchTest::AuthorizePkce(bool s256) const
{
    SelectTab(2);
    Control<QRadioButton>(s256 ? "RadioButton2" : "RadioButton1")->click();
    Click("Button3");
    ASSERT_TRUE(RunUntil([this] { return BrowserWindow()->isVisible(); }));
    ASSERT_TRUE(PageShows(QStringLiteral("would like to use your account")));
    RunScript(*WebView(), QStringLiteral("document.getElementById('allow').click()"));
    // No PIN is copied here: the button becomes enabled after consent, and Edit10 then holds the
    // address the browser was sent back to.
    ASSERT_TRUE(RunUntil([this] { return Control<QAbstractButton>("Button4")->isEnabled(); }));
    EXPECT_TRUE(Text("Edit10").startsWith(FEmulator->Base() + QStringLiteral("/home?")))
        << Text("Edit10").toStdString();
    Click("Button4");
    ASSERT_TRUE(RunUntil([this] { return Control<TStateCircle>("Circle5")->Current(); }));
}

// A stamp is 20 characters: ten of date, a blank, eight of time and a hyphen. Lines without one
// stay as they are, and empty lines are dropped.
QStringList QuillbenchTest::LogLines() const
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d-"));
    QStringList lines;
    for (const QString& line : Text("Memo1").split(u'\n', Qt::SkipEmptyParts))
        lines << QString(line).remove(stamp);
    return lines;
}

void QuillbenchTest::ChooseMedia(const QString& path) const
{
    // Typed into the dialog's file name box, as a user may do, and accepted.
    QTimer answer;
    // The timer runs before the click because the click may not return until the dialog is closed.
    // It polls every 20 ms for a visible dialog.
    answer.setInterval(20);
    QObject::connect(&answer, &QTimer::timeout, [this, &answer, &path] {
        auto* dialog = MainWindow()->findChild<QFileDialog*>(QStringLiteral("OpenDialog1"));
        auto* name = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
        if (!name || !dialog->isVisible())
            return;
        // Stopped before accepting, so that a further tick cannot answer the dialog twice.
        answer.stop();
        name->setText(path);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start();
    Click("EllipsesEditButton2");
}

QString QuillbenchTest::WorkFolder() const
{
    return FolderText(FWork);
}

QString QuillbenchTest::AppFolder() const
{
    return FolderText(FApp);
}

} // namespace quillbenchtest

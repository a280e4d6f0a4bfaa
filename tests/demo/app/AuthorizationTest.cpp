// The credentials tab and both authorisation flows, clicked through the emulator's pages in the
// real web view; the token files at the end and at the next start.
#include "EndsWithTest.h"
#include "QuillbenchTestSupport.h"

#include "QuillbenchProgram.h"
#include "StateCircle.h"
#include "TwitterAuthorizeUnit.h"
#include "demo/TokenFiles.h"
#include "platform/DataProtection.h"

#include <QAbstractButton>
#include <QFile>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QWebEngineView>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>

using namespace quillbench;
using namespace quillbench::app;

namespace quillbenchtest {
namespace {

// Whether the process has a handler of its own for SIGTERM, as the kernel records it.
bool CatchesSigterm(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return ((std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1) != 0;
    return false;
}

class AuthorizationTest : public QuillbenchTest
{
protected:
    bool Enabled(const char* name) const { return Control<QAbstractButton>(name)->isEnabled(); }
    bool Current(const char* name) const { return Control<TStateCircle>(name)->Current(); }
    int CurrentTab() const { return Control<QTabWidget>("TabControl1")->currentIndex(); }

    // The token file, unprotected; checks that it is protected and only its owner may read it.
    QString ProtectedTokenFile(const QString& name) const
    {
        const QString path = WorkFolder() + u'/' + name;
        struct stat info = {};
        EXPECT_EQ(::stat(path.toUtf8().constData(), &info), 0) << name.toStdString();
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name.toStdString();
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        const auto plain = platform::UnprotectData(std::string_view(bytes.constData(), bytes.size()));
        EXPECT_TRUE(plain.has_value()) << name.toStdString() << " is not protected";
        return ReadTokenFile(path);
    }
};

TEST_F(AuthorizationTest, FirstStartPastesCredentialsAndSetClearsTheUserTokens)
{
    StartProgram();
    EXPECT_EQ(MainWindow()->windowTitle(), QStringLiteral("Quillbench Demo"));
    EXPECT_EQ(MainWindow()->size(), QSize(640, 480));
    EXPECT_EQ(CurrentTab(), 0);
    EXPECT_TRUE(Current("Circle1") && !Current("Circle2") && !Current("Circle6"));
    EXPECT_TRUE(Current("Circle3") && !Current("Circle4") && !Current("Circle5"));
    EXPECT_EQ(Control<TStateCircle>("Circle1")->FillColor().rgba(), 0xFF00FF00u);
    EXPECT_EQ(Control<TStateCircle>("Circle2")->FillColor().rgba(), 0xFFE0E0E0u);
    EXPECT_TRUE(Enabled("Button1") && !Enabled("Button2") && !Enabled("Button7"));
    EXPECT_TRUE(Enabled("Button3") && !Enabled("Button4") && !Enabled("Button5"));
    EXPECT_EQ(Text("Edit11"), QString());
    EXPECT_FALSE(BrowserWindow()->isVisible());

    // The log view: each line stamped when drained; a line added again while waiting shows once.
    Program().MainForm().AddLog(QStringLiteral("first"));
    Program().MainForm().AddLog(QStringLiteral("first"));
    Program().MainForm().AddLog(QStringLiteral("second"));
    ASSERT_TRUE(RunUntil([this] { return LogLines().contains(QStringLiteral("second")); }, 2000));
    EXPECT_EQ(LogLines(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d-first$"))
                    .match(Text("Memo1").split(u'\n').first())
                    .hasMatch())
        << Text("Memo1").toStdString();

    // Three of the four credentials leave "Set" as it was; the fourth turns it blue and bold.
    auto* set = Control<QAbstractButton>("Button13");
    const QColor plainColour = set->palette().color(QPalette::ButtonText);
    Paste("EditButton5", QStringLiteral("key"));
    Paste("EditButton6", QStringLiteral("key secret"));
    Paste("EditButton10", QStringLiteral("client"));
    set->ensurePolished();
    EXPECT_EQ(set->palette().color(QPalette::ButtonText), plainColour);
    EXPECT_FALSE(set->font().bold());
    Paste("EditButton11", QStringLiteral("client secret"));
    set->ensurePolished();
    EXPECT_EQ(set->palette().color(QPalette::ButtonText).rgba(), 0xFF0000FFu);
    EXPECT_TRUE(set->font().bold());

    // Secrets are masked on screen but keep their values.
    auto* secret = Control<QLineEdit>("Edit21");
    EXPECT_EQ(secret->text(), QStringLiteral("key secret"));
    EXPECT_NE(secret->displayText(), secret->text());
    EXPECT_EQ(secret->displayText().size(), secret->text().size());
    EXPECT_FALSE(Control<QAbstractButton>("EditButton8")->isEnabled());

    for (const char* userToken : {"Edit3", "Edit4", "Edit15", "Edit12", "Edit13"})
        Control<QLineEdit>(userToken)->setText(QStringLiteral("earlier"));
    Click("Button13");
    EXPECT_EQ(Text("Edit1"), QStringLiteral("key"));
    EXPECT_EQ(Text("Edit2"), QStringLiteral("key secret"));
    EXPECT_EQ(Text("Edit8"), QStringLiteral("client"));
    EXPECT_EQ(Text("Edit7"), QStringLiteral("client secret"));
    for (const char* userToken : {"Edit3", "Edit4", "Edit15", "Edit12", "Edit13"})
        EXPECT_EQ(Text(userToken), QString()) << userToken;
    EXPECT_TRUE(Current("Circle1") && Current("Circle3"));
}

TEST_F(AuthorizationTest, BothFlowsThroughTheBrowserAndTheTokenFilesAtTheNextStart)
{
    StartProgram();
    SetEmulatorCredentials();

    AuthorizePin();
    EXPECT_FALSE(BrowserWindow()->isVisible());
    EXPECT_TRUE(Enabled("Button7") && !Enabled("Button1") && !Enabled("Button2"));
    EXPECT_FALSE(Text("Edit3").isEmpty());
    EXPECT_FALSE(Text("Edit4").isEmpty());

    // Redirects reach "Edit10" only while the 2.0 tab is active and its flow is in progress.
    auto open = [this](const QString& pathAndQuery) {
        const QString address = FEmulator->Base() + pathAndQuery;
        BrowserControl<QLineEdit>("Edit1")->setText(address);
        ClickInBrowser("EditButton1");
        const bool loaded = RunUntil([this, &address] {
            return RunScript(*WebView(), QStringLiteral("location.href + ' ' + document.readyState")).toString() ==
                   address + QStringLiteral(" complete");
        });
        RunUntil([] { return false; }, 500); // the load-finished report follows the page's own events
        return loaded;
    };
    SelectTab(2);
    ASSERT_TRUE(open(QStringLiteral("/home?code=idle")));
    EXPECT_EQ(Text("Edit10"), QString());
    Click("Button3");
    ASSERT_TRUE(PageShows(QStringLiteral("would like to use your account")));
    const QString authorizePage = Text("Edit10"); // every loaded address counts while the flow runs
    EXPECT_TRUE(authorizePage.contains(QStringLiteral("/i/oauth2/authorize?"))) << authorizePage.toStdString();
    EXPECT_FALSE(Enabled("Button4"));
    SelectTab(0);
    ASSERT_TRUE(open(QStringLiteral("/home?code=elsewhere")));
    EXPECT_EQ(Text("Edit10"), authorizePage);
    SelectTab(2);
    ASSERT_TRUE(open(QStringLiteral("/home?error=access_denied&state=x")));
    EXPECT_EQ(Text("Edit10"), FEmulator->Base() + QStringLiteral("/home?error=access_denied&state=x"));
    EXPECT_FALSE(Enabled("Button4"));

    Click("Button13");
    AuthorizePkce(true);
    EXPECT_FALSE(BrowserWindow()->isVisible());
    EXPECT_FALSE(Text("Edit12").isEmpty());
    EXPECT_FALSE(Text("Edit13").isEmpty());
    EXPECT_FALSE(Text("Edit11").isEmpty());
    EXPECT_TRUE(Enabled("Button5") && !Enabled("Button3") && !Enabled("Button4"));
    const auto s256 = FEmulator->RequestsTo("/i/oauth2/authorize");
    ASSERT_FALSE(s256.empty());
    EXPECT_NE(s256.back().Query.find("code_challenge_method=S256"), std::string::npos);

    // "Set" clears both user token sets: both flows again, the 2.0 one with plain, which the files keep.
    Click("Button13");
    AuthorizePin();
    AuthorizePkce(false);
    EXPECT_NE(FEmulator->RequestsTo("/i/oauth2/authorize").back().Query.find("code_challenge_method=plain"),
              std::string::npos);
    EXPECT_FALSE(QFile::exists(WorkFolder() + QStringLiteral("/v1_Tokens.json"))); // written only at the end
    const QString accessToken = Text("Edit3");
    const QString bearer = Text("Edit12");
    EndProgram();

    const QString savedV1 = ProtectedTokenFile(QStringLiteral("v1_Tokens.json"));
    const QString savedV2 = ProtectedTokenFile(QStringLiteral("v2_Tokens.json"));
    EXPECT_TRUE(savedV1.contains(QStringLiteral("\"access_token\":\"") + accessToken + u'"')) << savedV1.toStdString();
    EXPECT_TRUE(savedV2.contains(QStringLiteral("\"challenge_method\":\"plain\""))) << savedV2.toStdString();
    EXPECT_TRUE(savedV2.contains(QStringLiteral("\"bearer_token\":\"") + bearer + u'"'));

    StartProgram();
    EXPECT_TRUE(Current("Circle6") && Current("Circle5"));
    EXPECT_EQ(CurrentTab(), 3);
    EXPECT_TRUE(Control<QAbstractButton>("RadioButton1")->isChecked());
    EndProgram();

    // The program itself: started in the folder, ended as a session ends it, keeps the documents.
    QProcess program;
    program.setWorkingDirectory(WorkFolder());
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    testsupport::EndsWithTest(program);
    program.start(QStringLiteral(QUILLBENCH_EXE), {});
    ASSERT_TRUE(program.waitForStarted());
    // Ended only once it turns the signal into a close of its window, as it does right before showing it.
    ASSERT_TRUE(RunUntil([&program] { return CatchesSigterm(program.processId()); }));
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(ProtectedTokenFile(QStringLiteral("v1_Tokens.json")), savedV1);
    EXPECT_EQ(ProtectedTokenFile(QStringLiteral("v2_Tokens.json")), savedV2);
}

TEST_F(AuthorizationTest, AnEarlierPlainDocumentWithoutObtainedAtShowsTheZeroDateTime)
{
    QFile v2(WorkFolder() + QStringLiteral("/v2_Tokens.json"));
    ASSERT_TRUE(v2.open(QIODevice::WriteOnly));
    v2.write("\xEF\xBB\xBF{\"client_id\":\"cid\",\"client_id_secret\":\"cs\",\"scopes\":\"tweet.read\","
             "\"redirect_url\":\"https://x/home\",\"challenge_method\":\"S256\",\"refresh_token\":\"r\","
             "\"bearer_token\":\"b\"}");
    v2.close();
    StartProgram();
    EXPECT_EQ(Text("Edit11"), ZeroDateTimeText());
    EXPECT_TRUE(Text("Edit11").startsWith(QStringLiteral("1899-12-30T00:00:00.000")));
    EXPECT_TRUE(Control<QAbstractButton>("RadioButton2")->isChecked());
    EXPECT_TRUE(Current("Circle5"));
    EXPECT_EQ(CurrentTab(), 0); // the 1.1 set is not authorised
    EndProgram();
    EXPECT_TRUE(ProtectedTokenFile(QStringLiteral("v2_Tokens.json"))
                    .contains(QStringLiteral("\"bearer_token_obtained_at\":\"") + ZeroDateTimeText() + u'"'));
}

} // namespace
} // namespace quillbenchtest

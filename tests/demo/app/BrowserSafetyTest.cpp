// The browser window's two guards: a video path cannot change the page it is written into, and
// only the authority of WRENPOST_CA_FILE is trusted beyond the system's own.
#include "QuillbenchTestSupport.h"

#include "BrowserFormUnit.h"
#include "QuillbenchProgram.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QWebEngineView>

#include <cstdlib>

using namespace quillbench::app;

namespace quillbenchtest {
namespace {

class BrowserSafetyTest : public QuillbenchTest
{
};

TEST_F(BrowserSafetyTest, AVideoPathWithMarkupCharactersStaysAnAddress)
{
    StartProgram();
    const QString folder = AppFolder() + QStringLiteral("/my videos \u00E9t\u00E9");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/clip \"x\" <b id=injected> & 'q' \u30D3\u30C7\u30AA.mp4");
    const QString source = QString::fromLocal8Bit(std::getenv("WRENPOST_TEST_DATA")) + QStringLiteral("/clip.mp4");
    ASSERT_TRUE(QFile::copy(source, path));

    Program().BrowserForm().ShowVideo(path);
    ASSERT_TRUE(BrowserWindow()->isVisible());
    ASSERT_TRUE(
        RunUntil([this] { return BrowserControl<QLabel>("Label2")->text().startsWith(QStringLiteral("Len=")); }));
    EXPECT_EQ(BrowserControl<QLabel>("Label2")->text(), QStringLiteral("Len=1.5s, W=64, H=48"));
    EXPECT_EQ(BrowserControl<QLineEdit>("Edit1")->text(), TBrowserForm::PageFileName());

    // The page holds its own elements only, and the source names the file.
    EXPECT_TRUE(RunScript(*WebView(), QStringLiteral("document.getElementById('injected') === null")).toBool());
    EXPECT_EQ(RunScript(*WebView(), QStringLiteral("document.body.children.length")).toInt(), 2); // video, script
    EXPECT_EQ(
        RunScript(*WebView(), QStringLiteral("decodeURIComponent(document.getElementById('source').src)")).toString(),
        QStringLiteral("file://") + path);
    QFile page(TBrowserForm::PageFileName());
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QByteArray bytes = page.readAll();
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(bytes.contains("my videos \xC3\xA9t\xC3\xA9/clip %22x%22 %3Cb id=injected%3E")); // blanks, letters kept
    page.close();

    // A second video reuses the browser and the page file; the page goes with the window.
    QWebEngineView* view = WebView();
    Program().BrowserForm().ShowVideo(source);
    EXPECT_EQ(WebView(), view);
    EndProgram();
    EXPECT_FALSE(QFile::exists(AppFolder() + QStringLiteral("/PlayLocalVideo.html")));
}

TEST_F(BrowserSafetyTest, OnlyTheConfiguredAuthorityIsTrusted)
{
    testsupport::TempFolder otherFolder;
    TEmulatorProcess other(QString::fromStdString(otherFolder.Path().string()));
    StartProgram();

    SelectTab(3);
    Control<QComboBox>("ComboEdit1")->setEditText(other.Base() + QStringLiteral("/home"));
    Click("Button6"); // "Navigate"
    ASSERT_TRUE(BrowserWindow()->isVisible());
    ASSERT_TRUE(RunUntil([this] {
        return LogLines().filter(QStringLiteral("TBrowserForm.CertificateError: 127.0.0.1")).size() == 1;
    })) << LogLines().join(u'\n').toStdString();
    RunUntil([] { return false; }, 1000);
    EXPECT_FALSE(RunScript(*WebView(), QStringLiteral("document.body ? document.body.innerText : ''"))
                     .toString()
                     .contains(QStringLiteral("Signed in as")));
    EXPECT_TRUE(other.RequestsTo("/home").empty());

    // "Show" beside the redirect address opens it through the client; that authority is trusted.
    SelectTab(2);
    Click("EditButton1");
    EXPECT_TRUE(PageShows(QStringLiteral("Signed in as")));
    EXPECT_EQ(BrowserControl<QLineEdit>("Edit1")->text(), FEmulator->Base() + QStringLiteral("/home"));
    EXPECT_FALSE(FEmulator->RequestsTo("/home").empty());
}

} // namespace
} // namespace quillbenchtest

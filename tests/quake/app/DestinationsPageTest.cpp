// The "投稿先" page: the networks the settings file names, and the engine following the page.
#include "AppTestSupport.h"

#include "DestinationsPage.h"
#include "OptionsUnit.h"
#include "platform/ProtectedTextFile.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace tremlark::app;

namespace {

class DestinationsPageTest : public apptest::AppTest
{
};

TEST_F(DestinationsPageTest, TheFileFillsThePageAndThePageDrivesTheEngine)
{
    WriteAppFile(QStringLiteral("Tremlark.ini"), "[Contents]\r\nXAltText=1\r\n"
                                                 "[Misskey]\r\nEnabled=1\r\nServer=misskey.example\r\n"
                                                 "Visibility=home\r\n"
                                                 "[Bluesky]\r\nEnabled=1\r\nService=https://pds.example\r\n"
                                                 "Handle=quake.example.social\r\n");
    tremlark::TTremlarkEngine& engine = StartEngine(nullptr, true);
    // On, and no token yet: said once, and X goes on alone.
    EXPECT_EQ(ErrorLog().filter(QStringLiteral("Misskey is on, but there is no access token")).size(), 1);
    {
        TOptionsForm form(engine);
        TDestinationsPage* page = form.DestinationsPage();
        EXPECT_TRUE(page->XBox()->isChecked());
        EXPECT_TRUE(page->XAltTextBox()->isChecked());
        EXPECT_TRUE(page->MisskeyBox()->isChecked());
        EXPECT_EQ(page->ServerEdit()->text(), QStringLiteral("misskey.example"));
        EXPECT_EQ(page->VisibilityBox()->currentData().toString(), QStringLiteral("home"));
        EXPECT_EQ(page->StatusLabel()->text(), QStringLiteral("アクセストークンを入れてください"));
        EXPECT_TRUE(page->BlueskyBox()->isChecked());
        EXPECT_EQ(page->ServiceEdit()->text(), QStringLiteral("https://pds.example"));
        EXPECT_EQ(page->HandleEdit()->text(), QStringLiteral("quake.example.social"));
        EXPECT_EQ(page->BlueskyStatusLabel()->text(), QStringLiteral("アプリパスワードを入れてください"));
        EXPECT_EQ(page->PasswordEdit()->placeholderText(),
                  QStringLiteral("Bluesky の設定 → アプリパスワードで作ったもの"));

        page->TokenEdit()->setText(QStringLiteral(" tok-1 "));
        emit page->TokenEdit()->editingFinished();
        EXPECT_TRUE(engine.MisskeyTokenStored());
        EXPECT_TRUE(page->StatusLabel()->text().isEmpty());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("MisskeyToken.txt")).contains("tok-1")); // kept protected
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("MisskeyToken.txt")).toStdString()), "tok-1");

        QGuiApplication::clipboard()->setText(QStringLiteral(" app-pw-1 "));
        page->PastePasswordButton()->click();
        EXPECT_TRUE(engine.BlueskyPasswordStored());
        EXPECT_TRUE(page->BlueskyStatusLabel()->text().isEmpty());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("BlueskyPassword.txt")).contains("app-pw-1"));
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("BlueskyPassword.txt")).toStdString()),
                  "app-pw-1");
        page->HandleEdit()->setText(QStringLiteral(" other.example.social "));
        emit page->HandleEdit()->editingFinished();
        page->ServiceEdit()->clear();
        emit page->ServiceEdit()->editingFinished();
        EXPECT_EQ(engine.Bluesky().Handle, QStringLiteral("other.example.social"));
        EXPECT_EQ(engine.Bluesky().Service, QStringLiteral("https://bsky.social"));
        {
            TOptionsForm again(engine); // the password is kept, never shown back
            EXPECT_TRUE(again.DestinationsPage()->PasswordEdit()->text().isEmpty());
            EXPECT_EQ(again.DestinationsPage()->PasswordEdit()->placeholderText(),
                      QStringLiteral("保存済み（変えるときだけ入力）"));
            EXPECT_TRUE(again.DestinationsPage()->BlueskyStatusLabel()->text().isEmpty());
        }
        page->BlueskyBox()->setChecked(false);
        EXPECT_FALSE(engine.Bluesky().Enabled);

        page->XBox()->setChecked(false);
        EXPECT_FALSE(engine.Dispatcher().Settings().XEnabled);
        page->ServerEdit()->setText(QStringLiteral("http://misskey.example"));
        emit page->ServerEdit()->editingFinished();
        EXPECT_TRUE(page->StatusLabel()->text().startsWith(QStringLiteral("サーバーのアドレスが正しくありません")));
        EXPECT_EQ(ErrorLog().filter(QStringLiteral("is not an https:// address")).size(), 1);
        EXPECT_EQ(engine.Misskey().Server, QStringLiteral("http://misskey.example"));
    }
    StopEngine();
    const QString ini = QString::fromUtf8(ReadAppFile(QStringLiteral("Tremlark.ini")));
    EXPECT_TRUE(ini.contains(QStringLiteral("XEnabled=0"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("[Misskey]\r\nEnabled=1\r\nServer=http://misskey.example\r\n"
                                            "Visibility=home")))
        << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("[Bluesky]\r\nEnabled=0\r\nService=https://bsky.social\r\n"
                                            "Handle=other.example.social")))
        << ini.toStdString();
    for (const char* secret : {"tok-1", "app-pw-1"}) {
        EXPECT_FALSE(ini.contains(QLatin1String(secret)));
        for (const QString& line : ErrorLog() + InfoLog())
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

TEST_F(DestinationsPageTest, BlueskysStatusSaysWhatIsMissing)
{
    struct Case
    {
        bool Enabled;
        const char* Service;
        const char* Handle;
        bool Stored;
        const char* Typed;
        QString Status;
    };
    const QString badAddress = QStringLiteral("サービスのアドレスが正しくありません（https:// のアドレスのみ）");
    const Case cases[] = {
        {false, "http://pds.example", "", false, "", badAddress},
        {true, "https://pds.example/xrpc", "a.example", true, "", badAddress},
        {true, "", " ", true, "", QStringLiteral("ハンドルを入れてください")},
        {true, "https://pds.example", "a.example", false, " ", QStringLiteral("アプリパスワードを入れてください")},
        {true, "https://pds.example", "a.example", false, "pw", QString()},
        {true, " ", "a.example", true, "", QString()},
    };
    TDestinationsPage page;
    for (const Case& c : cases) {
        page.Show(false, false, {}, false, {c.Enabled, QString::fromUtf8(c.Service), QString::fromUtf8(c.Handle)},
                  c.Stored);
        page.PasswordEdit()->setText(QString::fromUtf8(c.Typed));
        emit page.PasswordEdit()->editingFinished();
        EXPECT_EQ(page.BlueskyStatusLabel()->text(), c.Status) << c.Service << " " << c.Handle;
        // Bluesky alone is somewhere to post.
        EXPECT_EQ(page.StatusLabel()->text().isEmpty(), c.Enabled) << c.Service;
    }
    EXPECT_EQ(page.Bluesky().Service, QStringLiteral("https://bsky.social"));
    EXPECT_EQ(page.Bluesky().Handle, QStringLiteral("a.example"));
}

} // namespace

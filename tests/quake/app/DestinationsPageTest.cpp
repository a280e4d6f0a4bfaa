// The "投稿先" page: the networks the settings file names, and the engine following the page.
#include "AppTestSupport.h"

#include "DestinationsPage.h"
#include "OptionsUnit.h"
#include "platform/ProtectedTextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace tremlark::app;

namespace {

class DestinationsPageTest : public apptest::AppTest
{
};

TEST_F(DestinationsPageTest, TheFileFillsThePageAndThePageDrivesTheEngine)
{
    WriteAppFile(QStringLiteral("Tremlark.ini"), "[Contents]\r\nXAltText=1\r\n"
                                                 "[Misskey]\r\nEnabled=1\r\nServer=misskey.example\r\n"
                                                 "Visibility=home\r\n");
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

        page->TokenEdit()->setText(QStringLiteral(" tok-1 "));
        emit page->TokenEdit()->editingFinished();
        EXPECT_TRUE(engine.MisskeyTokenStored());
        EXPECT_TRUE(page->StatusLabel()->text().isEmpty());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("MisskeyToken.txt")).contains("tok-1")); // kept protected
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("MisskeyToken.txt")).toStdString()), "tok-1");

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
    EXPECT_FALSE(ini.contains(QStringLiteral("tok-1")));
    for (const QString& line : ErrorLog() + InfoLog())
        EXPECT_FALSE(line.contains(QStringLiteral("tok-1"))) << line.toStdString();
}

} // namespace

// The "投稿先" page: the networks the settings file names, and the engine following the page.
#include "AppTestSupport.h"

#include "BridgeBox.h"
#include "DestinationsPage.h"
#include "FeedBox.h"
#include "OptionsUnit.h"
#include "platform/ProtectedTextFile.h"
#include "quake/TremlarkLog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace tremlark::app;

namespace {

// Runs the page against a live engine in both directions: a settings file is written first, the
// engine and then the form are started on it, and edits made in the widgets are read back from the
// engine. Once the form is gone and the engine stopped, the settings file, the protected key files
// and the logs are checked for what was saved and for secrets that must not be there. The same
// pattern covers the posting networks, the feed's box and the bridge's box. A table test drives
// the page alone, without an engine, to pin down its status texts.
class DestinationsPageTest : public apptest::AppTest
{
};

TEST_F(DestinationsPageTest, TheFileFillsThePageAndThePageDrivesTheEngine)
{
    // The file has to be written before the engine starts, as the engine takes its settings from
    // it. XEnabled is left out on purpose of the check below: X is on when the file does not say
    // otherwise.
    WriteAppFile(QStringLiteral("Tremlark.ini"), "[Contents]\r\nXAltText=1\r\n"
                                                 "[Misskey]\r\nEnabled=1\r\nServer=misskey.example\r\n"
                                                 "Visibility=home\r\n"
                                                 "[Bluesky]\r\nEnabled=1\r\nService=https://pds.example\r\n"
                                                 "Handle=quake.example.social\r\n");
    tremlark::TTremlarkEngine& engine = StartEngine(nullptr, true);
    // On, and no token yet: said once, and X goes on alone.
    EXPECT_EQ(ErrorLog().filter(QStringLiteral("Misskey is on, but there is no access token")).size(), 1);
    {
        // The form lives in a block of its own so that it is gone before StopEngine ends the
        // engine it refers to.
        TOptionsForm form(engine);
        TDestinationsPage* page = form.DestinationsPage();
        EXPECT_TRUE(page->XBox()->isChecked());
        EXPECT_TRUE(page->XAltTextBox()->isChecked());
        EXPECT_TRUE(page->MisskeyBox()->isChecked());
        EXPECT_EQ(page->ServerEdit()->text(), QStringLiteral("misskey.example"));
        EXPECT_EQ(page->VisibilityBox()->currentData().toString(), QStringLiteral("home"));
        // Misskey is on with a good server, so the token is the one thing left to ask for.
        EXPECT_EQ(page->StatusLabel()->text(), QStringLiteral("アクセストークンを入れてください"));
        EXPECT_TRUE(page->BlueskyBox()->isChecked());
        EXPECT_EQ(page->ServiceEdit()->text(), QStringLiteral("https://pds.example"));
        EXPECT_EQ(page->HandleEdit()->text(), QStringLiteral("quake.example.social"));
        EXPECT_EQ(page->BlueskyStatusLabel()->text(), QStringLiteral("アプリパスワードを入れてください"));
        EXPECT_EQ(page->PasswordEdit()->placeholderText(),
                  QStringLiteral("Bluesky の設定 → アプリパスワードで作ったもの"));

        // The spaces around the token check the trimming: the protected file must hold "tok-1"
        // alone.
        page->TokenEdit()->setText(QStringLiteral(" tok-1 "));
        // In Qt, setText does not emit editingFinished, so the test emits it to stand for the user
        // leaving the field.
        emit page->TokenEdit()->editingFinished();
        EXPECT_TRUE(engine.MisskeyTokenStored());
        EXPECT_TRUE(page->StatusLabel()->text().isEmpty());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("MisskeyToken.txt")).contains("tok-1")); // kept protected
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("MisskeyToken.txt")).toStdString()), "tok-1");

        QGuiApplication::clipboard()->setText(QStringLiteral(" app-pw-1 "));
        // Pasting hands the password over by itself; no editingFinished is needed after the click.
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
        EXPECT_FALSE(engine.PostSettings().XEnabled);
        // Only https is accepted, so this address is refused for use, in the status and in the
        // error log.
        page->ServerEdit()->setText(QStringLiteral("http://misskey.example"));
        emit page->ServerEdit()->editingFinished();
        EXPECT_TRUE(page->StatusLabel()->text().startsWith(QStringLiteral("サーバーのアドレスが正しくありません")));
        EXPECT_EQ(ErrorLog().filter(QStringLiteral("is not an https:// address")).size(), 1);
        // The refused address is still kept as the setting, so the user finds the typed text again
        // and can correct it; the file saved below holds it too.
        EXPECT_EQ(engine.Misskey().Server, QStringLiteral("http://misskey.example"));
    }
    StopEngine();
    // Read only after the engine has stopped, so that everything it saves up to its end is in the
    // text.
    const QString ini = QString::fromUtf8(ReadAppFile(QStringLiteral("Tremlark.ini")));
    EXPECT_TRUE(ini.contains(QStringLiteral("XEnabled=0"))) << ini.toStdString();
    EXPECT_TRUE(ini.contains(QStringLiteral("[Misskey]\r\nEnabled=1\r\nServer=http://misskey.example\r\n"
                                            "Visibility=home")))
        << ini.toStdString();
    // All three Bluesky edits meet here: switched off, the service back at its default and the
    // handle without its spaces.
    EXPECT_TRUE(ini.contains(QStringLiteral("[Bluesky]\r\nEnabled=0\r\nService=https://bsky.social\r\n"
                                            "Handle=other.example.social")))
        << ini.toStdString();
    // Neither secret may turn up in the settings file or in a line of either log, whichever way it
    // came in, typed or pasted.
    for (const char* secret : {"tok-1", "app-pw-1"}) {
        EXPECT_FALSE(ini.contains(QLatin1String(secret)));
        for (const QString& line : ErrorLog() + InfoLog())
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

TEST_F(DestinationsPageTest, BlueskysStatusSaysWhatIsMissing)
{
    // One row is one state of the Bluesky box and the status it must give. The rows also fix the
    // order of the checks: the address comes first, then the handle, then the password, and the
    // first one that fails supplies the text.
    struct Case
    {
        // The address is checked even when this is false, as the first row shows; it also decides
        // whether there is a place to post to.
        bool Enabled;
        // Blank text stands for the default service and passes. Plain http fails, and so does an
        // https address with a path such as /xrpc.
        const char* Service;
        const char* Handle;
        // Says that a password is already kept, which is enough with nothing typed.
        bool Stored;
        // Text put into the password box after Show. "pw" makes up for a password not stored,
        // while a single space counts as nothing.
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
    // One page serves every row, so Show and the typed text have to replace all that the row
    // before left behind.
    TDestinationsPage page;
    for (const Case& c : cases) {
        // X and Misskey are off in every row, which leaves Bluesky as the only possible
        // destination.
        page.Show(false, false, {}, false, {c.Enabled, QString::fromUtf8(c.Service), QString::fromUtf8(c.Handle)},
                  c.Stored);
        page.PasswordEdit()->setText(QString::fromUtf8(c.Typed));
        emit page.PasswordEdit()->editingFinished();
        EXPECT_EQ(page.BlueskyStatusLabel()->text(), c.Status) << c.Service << " " << c.Handle;
        // Bluesky alone is somewhere to post.
        EXPECT_EQ(page.StatusLabel()->text().isEmpty(), c.Enabled) << c.Service;
    }
    // The last row gave a single space as the service, and the page hands it out as the default
    // address.
    EXPECT_EQ(page.Bluesky().Service, QStringLiteral("https://bsky.social"));
    EXPECT_EQ(page.Bluesky().Handle, QStringLiteral("a.example"));
}

// The feed's box: the file fills it, its edits reach the engine, the key is kept protected and
// never written to the settings file, and the log page shows the connections' states.
class FeedBoxTest : public apptest::AppTest
{
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Nothing listens there: the feed tries and waits, and no test reaches the internet.
        qputenv("WRENPOST_DMDATA_API_HOST", "https://127.0.0.1:9");
        // The two entries stand for two connections, which is why the state label is expected to
        // name DMDATA twice.
        qputenv("WRENPOST_DMDATA_WS_HOSTS", "wss://127.0.0.1:9,wss://127.0.0.1:9");
        qputenv("WRENPOST_P2PQUAKE_HOST", "https://127.0.0.1:9");
    }
    void TearDown() override
    {
        // The base class winds down first, while the local addresses are still set, so a feed that
        // is still running cannot pick up the real hosts.
        AppTest::TearDown();
        for (const char* name : {"WRENPOST_DMDATA_API_HOST", "WRENPOST_DMDATA_WS_HOSTS", "WRENPOST_P2PQUAKE_HOST"})
            qunsetenv(name);
    }
};

TEST_F(FeedBoxTest, TheBoxDrivesTheFeedAndKeepsTheKeyProtected)
{
    WriteAppFile(QStringLiteral("Tremlark.ini"), "[Feed]\r\nSource=p2pquake\r\nAreaCode=390\r\nTraining=1\r\n");
    tremlark::TTremlarkEngine& engine = StartEngine(nullptr, true);
    {
        TOptionsForm form(engine);
        TFeedBox* box = form.DestinationsPage()->FeedBox();
        EXPECT_EQ(box->SourceBox()->currentData().toString(), QStringLiteral("p2pquake"));
        EXPECT_EQ(box->AreaCodeBox()->value(), 390);
        EXPECT_TRUE(box->TrainingBox()->isChecked());
        EXPECT_FALSE(box->KeyEdit()->isEnabled()) << "P2P needs no key";
        // The state arrives through the event loop, hence the wait. isHidden is asked because the
        // form is never shown: isVisible would be false whatever the label's own state.
        ASSERT_TRUE(RunUntil([&] { return !form.FeedStatesLabel()->isHidden(); }));
        EXPECT_TRUE(form.FeedStatesLabel()->text().startsWith(QStringLiteral("P2P")))
            << form.FeedStatesLabel()->text().toStdString();

        // DMDATA without a key: the box asks for it, and the engine says why it hears nothing.
        box->SourceBox()->setCurrentIndex(box->SourceBox()->findData(QStringLiteral("dmdata")));
        EXPECT_EQ(box->StatusLabel()->text(), QStringLiteral("APIキーを入れてください"));
        EXPECT_EQ(engine.Feed().Source, QStringLiteral("dmdata"));
        // With no key there is no connection whose state could be shown, so the label left by P2P
        // has to go at once.
        EXPECT_TRUE(form.FeedStatesLabel()->isHidden());
        // Exactly one line: changing the source must not report the missing key repeatedly.
        EXPECT_EQ(ErrorLog().filter(QStringLiteral("TTremlarkEngine.MakeFeed:")).size(), 1)
            << ErrorLog().join(u'\n').toStdString();

        QGuiApplication::clipboard()->setText(QStringLiteral(" dmdata-key-1 "));
        box->PasteKeyButton()->click();
        // Storing the key is enough to start the feed; the source does not have to be chosen
        // again.
        EXPECT_TRUE(engine.DmdataKeyStored());
        EXPECT_TRUE(box->StatusLabel()->text().isEmpty());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("DmdataKey.txt")).contains("dmdata-key-1"));
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("DmdataKey.txt")).toStdString()), "dmdata-key-1");
        ASSERT_TRUE(RunUntil([&] { return form.FeedStatesLabel()->text().count(QStringLiteral("DMDATA")) == 2; }))
            << form.FeedStatesLabel()->text().toStdString();
        {
            TOptionsForm again(engine); // the key is kept, never shown back
            EXPECT_TRUE(again.DestinationsPage()->FeedBox()->KeyEdit()->text().isEmpty());
            EXPECT_EQ(again.DestinationsPage()->FeedBox()->KeyEdit()->placeholderText(),
                      QStringLiteral("保存済み（変えるときだけ入力）"));
        }
        box->ClassificationBox()->setCurrentIndex(box->ClassificationBox()->findData(QStringLiteral("eew.warning")));
        // setValue alone does not emit editingFinished, so the engine hears of 350 only through
        // the emit below.
        box->AreaCodeBox()->setValue(350);
        emit box->AreaCodeBox()->editingFinished();
        EXPECT_EQ(engine.Feed().AreaCode, 350);
        // The feed's area code is also the engine's current one, so both have to move from 390 to
        // 350 together.
        EXPECT_EQ(engine.CurrentAreaCode(), 350);
    }
    StopEngine();
    const QByteArray ini = ReadAppFile(QStringLiteral("Tremlark.ini"));
    // Training=1 comes from the first file and was never touched, which shows that saving carries
    // over settings the test did not edit.
    EXPECT_TRUE(ini.contains("[Feed]\r\nSource=dmdata\r\nAreaCode=350\r\nTraining=1\r\nClassification=eew.warning\r\n"))
        << ini.toStdString();
    EXPECT_FALSE(ini.contains("dmdata-key-1"));
    EXPECT_FALSE(ReadAppFile(QString::fromLatin1(tremlark::InfoLogFileName)).contains("dmdata-key-1"));
    EXPECT_FALSE(ReadAppFile(QString::fromLatin1(tremlark::ErrorLogFileName)).contains("dmdata-key-1"));
}

// The bridge's box: the file fills it, its edits reach the engine, a key typed must be 64 hex
// digits and is kept protected, never shown back nor written to the settings file or a log, and
// the log page shows the listener's state.
TEST_F(DestinationsPageTest, TheBridgesBoxDrivesTheListenerAndKeepsTheKeyProtected)
{
    // Four groups of 16 digits make 64. One group is in capitals because both cases are accepted
    // and the key is stored as it was given.
    const QString key = QStringLiteral("0123456789abcdef0123456789abcdef0123456789ABCDEF0123456789abcdef");
    // A host name is not accepted here, only a numeric address with a port, so the box starts out
    // with a complaint.
    WriteAppFile(QStringLiteral("Tremlark.ini"), "[Bridge]\r\nEnabled=1\r\nListen=bridge.example:47610\r\n");
    tremlark::TTremlarkEngine& engine = StartEngine(nullptr, true);
    {
        TOptionsForm form(engine);
        TBridgeBox* box = form.DestinationsPage()->BridgeBox();
        EXPECT_EQ(box->title(), QStringLiteral("受信ソフトの中継 (bridge)"));
        EXPECT_TRUE(box->EnabledBox()->isChecked());
        EXPECT_EQ(box->ListenEdit()->text(), QStringLiteral("bridge.example:47610"));
        EXPECT_EQ(box->KeyEdit()->echoMode(), QLineEdit::Password);
        // The key is missing as well, but the address is checked first; the request for the key
        // appears once the address is good.
        EXPECT_EQ(box->StatusLabel()->text(),
                  QStringLiteral("待ち受けアドレスが正しくありません（例: 127.0.0.1:47610）"));
        EXPECT_EQ(form.BridgeStateLabel()->text(),
                  QStringLiteral("Bridge: not listening, [Bridge] Listen=bridge.example:47610 is no address and port"));

        // Port 0 lets the system choose a free port, so the test cannot collide with a program
        // already using a fixed one.
        box->ListenEdit()->setText(QStringLiteral(" 127.0.0.1:0 "));
        emit box->ListenEdit()->editingFinished();
        EXPECT_EQ(engine.Bridge().Listen, QStringLiteral("127.0.0.1:0"));
        EXPECT_EQ(box->StatusLabel()->text(), QStringLiteral("鍵を入れてください"));
        EXPECT_EQ(form.BridgeStateLabel()->text(),
                  QStringLiteral("Bridge: not listening, there is no key in BridgeKey.txt"));

        // What is no key stays in the box, with the status saying why; the engine never gets it.
        box->KeyEdit()->setText(QStringLiteral("not-a-key"));
        emit box->KeyEdit()->editingFinished();
        EXPECT_EQ(box->StatusLabel()->text(),
                  QStringLiteral("鍵は64桁の16進数です。中継ソフトと同じ鍵を入れてください"));
        EXPECT_FALSE(engine.BridgeKeyStored());
        // A port of 0 means that nothing is listening.
        EXPECT_EQ(engine.BridgePort(), 0);

        // The space and the line break are what copying often adds; they are trimmed before the 64
        // digits are counted.
        QGuiApplication::clipboard()->setText(QStringLiteral(" ") + key + QStringLiteral("\n"));
        box->PasteKeyButton()->click();
        EXPECT_TRUE(box->StatusLabel()->text().isEmpty()) << box->StatusLabel()->text().toStdString();
        EXPECT_TRUE(engine.BridgeKeyStored());
        // The listener opens as soon as the key is in, and the port is now the one the system
        // chose, not the 0 of the setting.
        ASSERT_NE(engine.BridgePort(), 0);
        EXPECT_EQ(platform::ReadProtectedText(AppFile(QStringLiteral("BridgeKey.txt")).toStdString()),
                  key.toStdString());
        EXPECT_FALSE(ReadAppFile(QStringLiteral("BridgeKey.txt")).contains(key.toLatin1()));
        // The label names the real port, since the 0 in the setting would not tell anyone where to
        // connect.
        EXPECT_EQ(form.BridgeStateLabel()->text(),
                  QStringLiteral("Bridge: listening on 127.0.0.1:%1").arg(engine.BridgePort()));
        EXPECT_FALSE(form.BridgeStateLabel()->isHidden());
        {
            TOptionsForm again(engine); // the key is kept, never shown back
            TBridgeBox* shown = again.DestinationsPage()->BridgeBox();
            EXPECT_TRUE(shown->KeyEdit()->text().isEmpty());
            EXPECT_EQ(shown->KeyEdit()->placeholderText(), QStringLiteral("保存済み（変えるときだけ入力）"));
            EXPECT_TRUE(shown->StatusLabel()->text().isEmpty());
        }

        box->EnabledBox()->setChecked(false);
        EXPECT_EQ(engine.BridgePort(), 0);
        EXPECT_TRUE(form.BridgeStateLabel()->isHidden());
    }
    StopEngine();
    const QByteArray ini = ReadAppFile(QStringLiteral("Tremlark.ini"));
    // The setting is saved as typed, with port 0, and not with the port in use, so the next start
    // chooses a free one again.
    EXPECT_TRUE(ini.contains("[Bridge]\r\nEnabled=0\r\nListen=127.0.0.1:0\r\n")) << ini.toStdString();
    EXPECT_FALSE(ini.contains(key.toLatin1()));
    for (const char* log : {tremlark::InfoLogFileName, tremlark::ErrorLogFileName}) {
        EXPECT_FALSE(ReadAppFile(QString::fromLatin1(log)).contains(key.toLatin1())) << log;
        // Text refused as a key is held back from the logs too, as it may be a mistyped real one.
        EXPECT_FALSE(ReadAppFile(QString::fromLatin1(log)).contains("not-a-key")) << log;
    }
}

} // namespace

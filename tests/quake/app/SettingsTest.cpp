// The settings file through a whole start and stop of the windows.
#include "AppTestSupport.h"

#include "ConditionsPage.h"
#include "KeptValues.h"
#include "MainUnit.h"
#include "OptionsUnit.h"
#include "TemplateEditor.h"
#include "platform/CodePage.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TweetTemplate.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>

using namespace tremlark;
using namespace tremlark::app;

namespace {

// These tests run the whole program in process, engine plus main and options windows, and check
// what passes between Tremlark.ini and the widgets. A test puts a settings file in the test folder
// or leaves it out, calls Start, reads or changes the widgets, then calls Stop and looks at the
// file. The file can be judged only after Stop, because the settings are expected there once the
// windows and the engine have gone. The last test needs none of this and calls the kept-value
// functions directly.
class SettingsTest : public apptest::AppTest
{
protected:
    // The engine comes first because both windows are built on it, and the options window is
    // handed to the main window last. The true passed to StartEngine is its keep-files flag: the
    // tests write Tremlark.ini before this call and read it after Stop, so the files have to
    // outlast both.
    void Start()
    {
        FMain = std::make_unique<TMainForm>(StartEngine(std::make_unique<apptest::TestBlock>(), true));
        FOptions = std::make_unique<TOptionsForm>(*FEngine);
        FMain->SetOptionsForm(FOptions.get());
    }
    // Takes things down in the reverse order of Start. The main window holds a plain pointer to
    // the options window, so that is cleared before the options window is destroyed, and the
    // engine goes last because both windows were built on it. Start can be called again
    // afterwards, which is how a second run is played through.
    void Stop()
    {
        FMain->SetOptionsForm(nullptr);
        FOptions.reset();
        FMain.reset();
        StopEngine();
    }
    // Gives the file as a list of whole lines, so a check matches a complete "key=value" and
    // "Left=5" cannot be satisfied by "Left=50".
    QStringList IniLines() const
    {
        QString text = QString::fromUtf8(ReadAppFile(QStringLiteral("Tremlark.ini")));
        // A byte-order mark that survived the decoding would stick to the first line, and
        // "[MainForm]" would then compare unequal.
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        // Empty parts are skipped, so the line end that closes the file adds no extra entry and
        // blank lines between sections would go unnoticed.
        return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    std::unique_ptr<TMainForm> FMain;
    std::unique_ptr<TOptionsForm> FOptions;
};

// No settings file is written beforehand, so what the widgets show here is the built-in defaults.
// The same defaults must then appear in the file, for instance the position (200, 200) as Left=200
// and Top=200.
TEST_F(SettingsTest, FirstStartTakesTheDefaultsAndTheEndWritesEveryKey)
{
    Start();
    EXPECT_EQ(FOptions->pos(), QPoint(200, 200));
    EXPECT_EQ(FOptions->windowTitle(), QStringLiteral("Tremlark"));
    EXPECT_EQ(FOptions->size(), QSize(408, 370));
    EXPECT_TRUE(FOptions->EewEditor()->EnableBox()->isChecked());
    EXPECT_FALSE(FOptions->KmmEditor()->EnableBox()->isChecked());
    EXPECT_FALSE(FOptions->ReplyThreadBox()->isChecked());
    EXPECT_EQ(FOptions->ReplyThreadBox()->text(), QStringLiteral("同じ地震の続報を返信にする"));
    EXPECT_FALSE(FOptions->SignificantBox()->isChecked());
    EXPECT_TRUE(FOptions->ReserveBox()->isChecked());
    EXPECT_EQ(FOptions->ReserveSizeBox()->value(), 0);
    // Nothing has been posted in this run, so no answer has brought any figures for the quota.
    EXPECT_EQ(FOptions->QuotaBox()->text(), QStringLiteral("unknown"));
    TConditionsPage* conditions = FOptions->ConditionsPage();
    EXPECT_FALSE(conditions->MasterSwitch()->isChecked());
    EXPECT_TRUE(conditions->SeismoorMode()->isChecked());
    EXPECT_FALSE(conditions->MagBox()->isChecked());
    EXPECT_TRUE(conditions->ShindoBox()->isChecked());
    EXPECT_EQ(FOptions->Pages()->currentIndex(), 0);
    QStringList captions;
    for (int i = 0; i < FOptions->Pages()->count(); ++i)
        captions << FOptions->Pages()->tabText(i);
    // Compares captions and order together, so adding, renaming or moving a tab has to be
    // reflected here.
    EXPECT_EQ(captions, (QStringList{QStringLiteral("EEW"), QStringLiteral("送信条件"), QStringLiteral("強震モニタ"),
                                     QStringLiteral("認証情報"), QStringLiteral("テスト投稿"), QStringLiteral("投稿先"),
                                     QStringLiteral("ログ")}));
    // No token files were written, so there is no client to post with; the error line expected at
    // the end of this test has the same cause.
    EXPECT_EQ(FOptions->Client(), nullptr);
    Stop();

    // The list is compared as a whole, so a new key, a dropped key or a different order fails. It
    // holds six section lines and thirty-six keys, the 42 lines that ProgramTest counts for the
    // executable; a new setting changes both places. Keys without a value, such as AccessToken,
    // are still written.
    EXPECT_EQ(IniLines(), (QStringList{QStringLiteral("[MainForm]"),
                                       QStringLiteral("Left=200"),
                                       QStringLiteral("Top=200"),
                                       QStringLiteral("AccessToken="),
                                       QStringLiteral("AccessTokenSecret="),
                                       QStringLiteral("ConEnabled=0"),
                                       QStringLiteral("SendOnlyOnKeiho=0"),
                                       QStringLiteral("ConMagValue=10"),
                                       QStringLiteral("ConShindoValue=7"),
                                       QStringLiteral("UseSeismoorCondition=1"),
                                       QStringLiteral("MagEnabled=0"),
                                       QStringLiteral("ShindoEnabled=1"),
                                       QStringLiteral("[Contents]"),
                                       QStringLiteral("EEWEnabled=1"),
                                       QStringLiteral("Body=") + DefaultEewBody(),
                                       QStringLiteral("ReplyThread=0"),
                                       QStringLiteral("SignificantOnly=0"),
                                       QStringLiteral("QuotaReserve=1"),
                                       QStringLiteral("QuotaReserveSize=0"),
                                       QStringLiteral("KeepConnectionWarm=1"),
                                       QStringLiteral("GoogleMapsURL=") + DefaultGoogleMapsURL(),
                                       QStringLiteral("KMMEnabled=0"),
                                       QStringLiteral("KMMBody=") + DefaultKmmBody(),
                                       QStringLiteral("ResumeWithinMinutes=10"),
                                       QStringLiteral("XEnabled=1"),
                                       QStringLiteral("XAltText=0"),
                                       QStringLiteral("[Misskey]"),
                                       QStringLiteral("Enabled=0"),
                                       QStringLiteral("Server="),
                                       QStringLiteral("Visibility=public"),
                                       QStringLiteral("[Bluesky]"),
                                       QStringLiteral("Enabled=0"),
                                       QStringLiteral("Service=https://bsky.social"),
                                       QStringLiteral("Handle="),
                                       QStringLiteral("[Feed]"),
                                       QStringLiteral("Source=none"),
                                       QStringLiteral("AreaCode=350"),
                                       QStringLiteral("Training=0"),
                                       QStringLiteral("Classification=eew.forecast"),
                                       QStringLiteral("[Bridge]"),
                                       QStringLiteral("Enabled=0"),
                                       QStringLiteral("Listen=127.0.0.1:47610")}));
    // Without token files the one line is X's, left out.
    EXPECT_EQ(ErrorLog(), QStringList{QStringLiteral(
                              "TTremlarkEngine.MakeDestinations:X is on, but there is no client: v1_Tokens.json or "
                              "v2_Tokens.json is missing; warnings go to the other networks")});
}

// The stored values differ from the defaults wherever possible, so a key that was not read would
// show. Some are written in unusual forms on purpose: hexadecimal numbers, a switch that is no
// number, and a template without its report number.
TEST_F(SettingsTest, StoredValuesComeBackAndChangesReachTheFile)
{
    // With a byte-order mark, so the Japanese read the same whatever the locale's character set.
    WriteAppFile(
        QStringLiteral("Tremlark.ini"),
        "\xEF\xBB\xBF[MainForm]\r\nLeft=$20\r\nTop=0x30\r\nConEnabled=1\r\nConMagValue=12\r\nUseSeismoorCondition=0\r\n"
        "MagEnabled=1\r\nShindoEnabled=x\r\n[Contents]\r\nEEWEnabled=0\r\nKeepConnectionWarm=0\r\nSignificantOnly=1\r\n"
        "QuotaReserve=0\r\nQuotaReserveSize=5\r\nBody=現在時間,[現在],"
        ",\r\n"
        "KMMBody=[a],報番号,\r\n");
    Start();
    // Both hexadecimal spellings are accepted: $20 is 2 × 16 = 32 and 0x30 is 3 × 16 = 48.
    EXPECT_EQ(FOptions->pos(), QPoint(32, 48));
    EXPECT_FALSE(FOptions->EewEditor()->EnableBox()->isChecked());
    // The stored Body has no 報番号, so loading puts it in front. Each item ends with a comma, so the
    // two commas after [現在] mean one empty item between them and not two.
    EXPECT_EQ(FOptions->Settings().EewTemplate,
              (QStringList{QStringLiteral("報番号"), QStringLiteral("現在時間"), QStringLiteral("[現在]"), QString()}));
    // This template already contains 報番号, so it keeps its place behind [a] and none is added; the
    // comma at the end yields no empty item.
    EXPECT_EQ(FOptions->Settings().KmmTemplate, (QStringList{QStringLiteral("[a]"), QStringLiteral("報番号")}));
    TConditionsPage* conditions = FOptions->ConditionsPage();
    EXPECT_TRUE(conditions->MasterSwitch()->isChecked());
    EXPECT_TRUE(conditions->SelfMode()->isChecked());
    EXPECT_TRUE(conditions->ConditionGroup()->isEnabled());
    EXPECT_TRUE(conditions->MagBox()->isChecked());
    EXPECT_TRUE(conditions->ShindoBox()->isChecked()); // "x" is no number: the default
    EXPECT_EQ(conditions->MagArrows()->value(), 12);
    EXPECT_FALSE(FOptions->XAccount().KeepWarm());
    const TPostSettings& settings = FOptions->Settings();
    EXPECT_TRUE(settings.SignificantOnly);
    EXPECT_FALSE(settings.Reserve.Enabled);
    EXPECT_EQ(settings.Reserve.Size, 5);

    // From here the changes are made through the widgets, as a user would make them, with no
    // explicit save: Stop alone must carry them to the file.
    conditions->MagArrows()->setValue(14);
    FOptions->ReserveBox()->setChecked(true);
    FOptions->SignificantBox()->setChecked(false);
    FOptions->KmmEditor()->EnableBox()->setChecked(true);
    FOptions->move(5, 6);
    Stop();

    const QStringList lines = IniLines();
    // Mixes changed values with untouched ones. ConMagValue went from 12 to 14, while
    // QuotaReserveSize=5 and EEWEnabled=0 must survive the round trip as they were read.
    // ShindoEnabled was stored as "x" and is written as the default 1 that replaced it.
    for (const char* expected : {"Left=5", "Top=6", "ConEnabled=1", "ConMagValue=14", "UseSeismoorCondition=0",
                                 "MagEnabled=1", "ShindoEnabled=1", "EEWEnabled=0", "KMMEnabled=1",
                                 "KeepConnectionWarm=0", "SignificantOnly=0", "QuotaReserve=1", "QuotaReserveSize=5"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(expected))) << expected;
    // The four items are written with a comma after each, so the empty last one shows as a second
    // comma at the end, and the 報番号 added on loading is now stored.
    EXPECT_TRUE(lines.contains(QStringLiteral("Body=報番号,現在時間,[現在],,")));
    EXPECT_TRUE(lines.contains(QStringLiteral("KMMBody=[a],報番号,")));
}

// Covers two earlier forms in one file, a token in plain text and a secret scrambled with Encrypt.
// Both must be readable, and the first Stop must replace both with the protected form.
TEST_F(SettingsTest, KeptValuesAreStoredProtectedAndEarlierFormsAreRead)
{
    const QString scrambled = QString::fromLatin1(Encrypt(QByteArrayLiteral("old-secret")));
    WriteAppFile(QStringLiteral("Tremlark.ini"),
                 QStringLiteral("[MainForm]\r\nAccessToken=plain-token\r\nAccessTokenSecret=%1\r\n")
                     .arg(scrambled)
                     .toLocal8Bit());
    Start();
    EXPECT_EQ(FOptions->KeptAccessToken(), QStringLiteral("plain-token"));
    EXPECT_EQ(FOptions->KeptAccessTokenSecret(), QStringLiteral("old-secret"));
    Stop();

    const QByteArray file = ReadAppFile(QStringLiteral("Tremlark.ini"));
    // Neither earlier form may remain once the file has been rewritten, so the plain token and the
    // scrambled text are searched for in the raw bytes.
    EXPECT_FALSE(file.contains("plain-token"));
    EXPECT_FALSE(file.contains(scrambled.toLatin1()));
    // The second start reads the file that the first stop wrote, so this time the same values have
    // to come out of the protected form.
    Start();
    EXPECT_EQ(FOptions->KeptAccessToken(), QStringLiteral("plain-token"));
    EXPECT_EQ(FOptions->KeptAccessTokenSecret(), QStringLiteral("old-secret"));
    Stop();
    // A value that was never set must still be empty after storing and reading.
    EXPECT_EQ(ReadKeptAccessToken(StoreKeptValue(QString())), QString());
}

// The code page is passed in for each case, so the result does not depend on the locale of the
// machine that runs the test.
TEST(KeptValues, ScrambledSecretsOfEarlierFilesAreTextInTheAnsiCodePage)
{
    // Earlier files scrambled the secret's bytes in the system's code page (Shift_JIS on a Japanese system).
    const platform::TCodePage shiftJis("SHIFT_JIS");
    // This is the name the C library on Linux reports for the character set of the plain C locale,
    // which is ASCII.
    const platform::TCodePage ascii("ANSI_X3.4-1968");
    // Rebuilds a value as an earlier file would hold it: the secret is turned into the code page's
    // bytes first and those bytes are scrambled. In Shift_JIS the first case takes 11 bytes, two
    // for each kanji and one for each half-width kana, where UTF-8 would take 17, so decoding with
    // the wrong character set would show.
    const auto scrambled = [](const platform::TCodePage& codePage, const QString& secret) {
        const std::optional<std::string> bytes = codePage.Encode(secret.toStdString());
        // An ASSERT cannot be used in a lambda that returns a value. The failure is recorded here,
        // and value_or below lets the remaining cases run instead of throwing.
        EXPECT_TRUE(bytes.has_value());
        return QString::fromLatin1(Encrypt(QByteArray::fromStdString(bytes.value_or(std::string()))));
    };
    const struct
    {
        // Points at one of the two code pages above, which outlive the table.
        const platform::TCodePage* CodePage;
        QString Stored;
        QString Read;
    } cases[] = {
        {&shiftJis, scrambled(shiftJis, QStringLiteral("秘密-ｱｲ-abc")), QStringLiteral("秘密-ｱｲ-abc")},
        {&shiftJis, scrambled(shiftJis, QStringLiteral("old-secret")), QStringLiteral("old-secret")},
        {&ascii, scrambled(ascii, QStringLiteral("old-secret")), QStringLiteral("old-secret")},
        {&shiftJis, QString(), QString()},
        {&shiftJis, StoreKeptValue(QStringLiteral("秘密")), QStringLiteral("秘密")},
        // Not Base64, and no form in the code page: no scrambled value, taken as it is.
        {&ascii, QStringLiteral("秘密"), QStringLiteral("秘密")},
    };
    // The stored text is printed on failure, because the loop would otherwise not tell which case
    // went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(ReadKeptAccessTokenSecret(c.Stored, *c.CodePage), c.Read) << c.Stored.toStdString();
}

} // namespace

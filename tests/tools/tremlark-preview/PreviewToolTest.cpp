/*
 * Starts the preview program as a separate process and compares its exit code and both output
 * streams with exact texts. The fixture supplies a fixed clock and its own folder, so times and
 * picture paths in the expected texts are known beforehand. Good records are rendered to standard
 * output, while a skipped record or a refused argument is reported on the error stream.
 */
#include "EndsWithTest.h"
#include "QuakeTestSupport.h"

#include "quake/EewComposer.h"
#include "quake/KmmComposer.h"

#include <QProcess>

namespace {

// An exit code of -1 stands for a run that gave none, because it did not finish in time or
// crashed.
struct RunResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

RunResult RunPreview(const QStringList& arguments)
{
    QProcess process;
    testsupport::EndsWithTest(process);
    process.start(QStringLiteral(TREMLARK_PREVIEW), arguments);
    RunResult result;
    // After 60 seconds the result goes back with -1 and empty texts, so the caller's check of the
    // exit code fails.
    if (!process.waitForFinished(60000))
        return result;
    // Qt's exit code is not valid after a crash, so the exit status decides first.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

class PreviewToolTest : public quaketest::QuakeTest
{
protected:
    // Returns a new list on each call, so a test can append its own options and records without
    // changing those of another run.
    QStringList Fixed() const
    {
        return {QStringLiteral("--now"), QStringLiteral("20240301090503"), QStringLiteral("--app-dir"), Folder()};
    }
    QString Image() const { return Folder() + QStringLiteral("/UpImages/Img0001.png"); }
};

TEST_F(PreviewToolTest, SampleRecordsRenderAsTheSampleWindowShowsThem)
{
    // The middle record has a type that gives no text. It must be reported as record 2, counting
    // from 1, while the records around it are rendered and the exit code stays 0.
    const RunResult run =
        RunPreview(Fixed() << tremlark::SampleEewRecord() << QStringLiteral("7,x") << tremlark::SampleKmmRecord());
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Each record gives its text, then a line with the picture's path. Both samples name picture
    // 0001, so the same path appears twice.
    EXPECT_EQ(run.out,
              QStringLiteral("[緊急地震速報]09:05:03現在\r\n第7報(終)　3地域に警報\r\n発生：22:49:02\r\n"
                             "震源：福島県沖　37.30N 141.20E　60km\r\n規模：M5.1　最大3\r\n予想：1.8　到達　-\r\n") +
                  Image() + QStringLiteral("\r\n") +
                  QStringLiteral("[強震モニタ監視]09:05:03現在\r\n第1報　検出：21:05:48\r\n推定震度：2.5\r\n"
                                 "7都道府県で検出\r\n宮城県 325gal,岩手県 154gal,福島県 83.0gal,茨城県 3.0gal…\r\n") +
                  Image() + QStringLiteral("\r\n"));
    EXPECT_EQ(run.err, QStringLiteral("record 2: this record type produces no tweet\n"));
}

TEST_F(PreviewToolTest, OptionsChangeTemplateAreaAndMapLink)
{
    const QString eew = tremlark::SampleEewRecord();
    struct Case
    {
        QStringList options;
        QString record;
        QString out;
    };
    // The templates are short so that each case shows one option's effect. In the map link
    // "latlon" becomes 37.30,141.20, the sample's position without N and E. Where no picture is
    // asked for, its line stays empty and the output ends in two line breaks. The last case has no
    // options and shows a cancellation.
    const Case cases[] = {
        {{QStringLiteral("--template"), QStringLiteral("現在時間,[現在],")},
         eew,
         QStringLiteral("第7報09:05:03現在\r\n\r\n")},
        {{QStringLiteral("--template"), QStringLiteral("報番号,現在地の警報,"), QStringLiteral("--area"),
          QStringLiteral("456")},
         eew,
         QStringLiteral("第7報警報\r\n\r\n")},
        {{QStringLiteral("--template"), QStringLiteral("報番号,震源地図URL,"), QStringLiteral("--maps-url"),
          QStringLiteral("https://m.example/?q=latlon")},
         eew,
         QStringLiteral("第7報https://m.example/?q=37.30,141.20\r\n\r\n")},
        {{QStringLiteral("--template"), QStringLiteral("報番号,メイン画像URL,")},
         tremlark::SampleKmmRecord(),
         QStringLiteral("第1報\r\n") + Image() + QStringLiteral("\r\n")},
        {{}, QStringLiteral("3,1,2"), QStringLiteral("【キャンセル】\r\n\r\n")},
    };
    for (const Case& c : cases) {
        const RunResult run = RunPreview(Fixed() << c.options << c.record);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out) << c.options.join(u' ').toStdString();
    }
}

TEST_F(PreviewToolTest, UnsafeImageNumberRendersTheTextWithoutImage)
{
    // The empty fields put a path where the image number belongs. The text must still be rendered,
    // with "-" for the missing values, and the run counts as a success.
    const RunResult run = RunPreview(Fixed() << QStringLiteral("1,,,,,,,,,,,,,,,,,,,../../x"));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("【訓練】[緊急地震速報]09:05:03現在")));
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("予想：-　-　-\r\n\r\n"))) << run.out.toStdString();
    // The refused number leaves one line in the error log, although the exit code is 0.
    EXPECT_EQ(ErrorLogLines().size(), 1);
}

TEST_F(PreviewToolTest, BadArgumentsAreRefused)
{
    // In turn: an area code that is too large, one that is not a number, a time in month 13, and
    // no record at all.
    const QStringList bad[] = {
        Fixed() << QStringLiteral("--area") << QStringLiteral("1000") << tremlark::SampleEewRecord(),
        Fixed() << QStringLiteral("--area") << QStringLiteral("x") << tremlark::SampleEewRecord(),
        {QStringLiteral("--now"), QStringLiteral("20241301090503"), tremlark::SampleEewRecord()},
        Fixed(),
    };
    for (const QStringList& arguments : bad) {
        const RunResult run = RunPreview(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments.join(u' ').toStdString();
        // Nothing may reach standard output when the arguments are refused, even if a usable
        // record is among them.
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("tremlark-preview: ")));
    }
}

} // namespace

#include "QuakeTestSupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

using namespace tremlark;
using quaketest::QuakeTest;

namespace {

class CommonUnitTest : public QuakeTest
{
};

TEST_F(CommonUnitTest, LogLineHasTimePlaceMessageAndCrLfInUtf8WithoutMark)
{
    WriteErrorLog(QStringLiteral("X.Y"), QStringLiteral("boom"));
    SetNow(quaketest::Local(2024, 12, 31, 23, 59, 58));
    WriteErrorLog(QStringLiteral("TMainForm.PopFromMMF"), QStringLiteral("共有メモリ"));
    WriteInfoLog(QStringLiteral("TwitterResult"), QStringLiteral("{\"id\":\"1\"}"));

    EXPECT_EQ(ReadAppFile(QStringLiteral("TremlarkError.log")),
              QByteArray("2024/03/01 09:05:03-X.Y:boom\r\n") +
                  QStringLiteral("2024/12/31 23:59:58-TMainForm.PopFromMMF:共有メモリ\r\n").toUtf8());
    EXPECT_EQ(ReadAppFile(QStringLiteral("TremlarkInfo.log")),
              QByteArray("2024/12/31 23:59:58-TwitterResult:{\"id\":\"1\"}\r\n"));
}

TEST_F(CommonUnitTest, LogHeldByAnotherWriterDropsTheLineAndReturns)
{
    const QString path = Folder() + QStringLiteral("/TremlarkError.log");
    WriteErrorLog(QStringLiteral("A"), QStringLiteral("before"));
    const int holder = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    WriteErrorLog(QStringLiteral("A"), QStringLiteral("while held"));
    ::close(holder);
    WriteErrorLog(QStringLiteral("A"), QStringLiteral("after"));

    EXPECT_EQ(ErrorLogLines(), (QStringList{QStringLiteral("2024/03/01 09:05:03-A:before"),
                                            QStringLiteral("2024/03/01 09:05:03-A:after")}));
}

TEST_F(CommonUnitTest, LogInMissingFolderIsSwallowed)
{
    SetAppDir(Folder() + QStringLiteral("/no/such/folder"));
    WriteErrorLog(QStringLiteral("A"), QStringLiteral("lost"));
    SetAppDir(Folder());
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(CommonUnitTest, TwoThreadsLoggingAtOnceLoseNoLine)
{
    constexpr int PerThread = 3000;
    auto writer = [](const QString& place) {
        for (int i = 0; i < PerThread; ++i)
            WriteErrorLog(place, QString::number(i));
    };
    std::thread first(writer, QStringLiteral("First"));
    std::thread second(writer, QStringLiteral("Second"));
    first.join();
    second.join();

    // Enough lines that, without the in-process turn-taking, collisions reliably drop some.
    const QStringList lines = ErrorLogLines();
    ASSERT_EQ(lines.size(), 2 * PerThread);
    const QSet<QString> unique(lines.begin(), lines.end());
    for (const QString& place : {QStringLiteral("First"), QStringLiteral("Second")})
        for (int i = 0; i < PerThread; ++i)
            EXPECT_TRUE(unique.contains(QStringLiteral("2024/03/01 09:05:03-%1:%2").arg(place).arg(i)))
                << place.toStdString() << i;
}

TEST(CutFieldTest, TakesFieldsFromTheLeft)
{
    struct Case
    {
        QString line;
        QStringList fields; // fields taken one call after another
        QString rest;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), {QStringLiteral("abc")}, QString()},
        {QStringLiteral(",x"), {QString()}, QStringLiteral("x")},
        {QStringLiteral("a,,b"), {QStringLiteral("a"), QString(), QStringLiteral("b")}, QString()},
        {QString(), {QString(), QString()}, QString()},
        {QStringLiteral("a,"), {QStringLiteral("a"), QString()}, QString()},
        {QStringLiteral(",,,"), {QString(), QString()}, QStringLiteral(",")},
    };
    for (const Case& c : cases) {
        QString line = c.line;
        for (const QString& expected : c.fields) {
            QString field = QStringLiteral("stale");
            CutField(line, field);
            EXPECT_EQ(field, expected) << c.line.toStdString();
        }
        EXPECT_EQ(line, c.rest) << c.line.toStdString();
    }
}

TEST_F(CommonUnitTest, StrToDateTimeEx2ReadsFourteenDigitsAndLogsOnlyNonNumbers)
{
    struct Case
    {
        QString text;
        QDateTime expected; // invalid: the zero time
        int logLines;
    };
    const Case cases[] = {
        {QStringLiteral("20240301090503"), quaketest::Local(2024, 3, 1, 9, 5, 3), 0},
        {QStringLiteral("20240229235959"), quaketest::Local(2024, 2, 29, 23, 59, 59), 0},
        {QStringLiteral("2024030109050"), {}, 0},
        {QStringLiteral("202403010905030"), {}, 0},
        {QString(), {}, 0},
        {QStringLiteral("20241301090503"), {}, 0},
        {QStringLiteral("20230229000000"), {}, 0},
        {QStringLiteral("20240301240000"), {}, 0},
        {QStringLiteral("2024AB01090503"), {}, 1},
        {QStringLiteral("２０２４0301090503"), {}, 1},
    };
    int expectedLines = 0;
    for (const Case& c : cases) {
        const QDateTime result = StrToDateTimeEx2(c.text);
        EXPECT_EQ(result.isValid(), c.expected.isValid()) << c.text.toStdString();
        if (c.expected.isValid()) {
            EXPECT_EQ(result, c.expected) << c.text.toStdString();
        }
        expectedLines += c.logLines;
        EXPECT_EQ(ErrorLogLines().size(), expectedLines) << c.text.toStdString();
    }
    ASSERT_FALSE(ErrorLogLines().isEmpty());
    EXPECT_TRUE(ErrorLogLines().first().startsWith(QStringLiteral("2024/03/01 09:05:03-StrToDateTimeEx2:")));
}

TEST_F(CommonUnitTest, Base64FollowsTheStandardAlphabetAndGroups)
{
    const std::pair<QByteArray, QByteArray> encodings[] = {
        {"abc", "YWJj"}, {"ab", "YWI="}, {"a", "YQ=="}, {"", ""}, {"\xff\xfe\xfd", "//79"}, {"abcd", "YWJjZA=="}};
    for (const auto& [plain, coded] : encodings) {
        EXPECT_EQ(Encode(plain), coded);
        EXPECT_EQ(Decode(coded), plain);
    }
    EXPECT_EQ(Decode("YWI="), "ab");
    EXPECT_EQ(Decode("YWJjZ"), "abc");
    EXPECT_EQ(Decode("YWJ"), "");
    EXPECT_EQ(Decode("YQ==YWJj"), "aabc");
}

TEST_F(CommonUnitTest, DecodeFailureGoesToTheNotifierWithWhatWasDecoded)
{
    QStringList messages;
    SetCodecFailureNotifier([&](const QString& message) { messages << message; });
    EXPECT_EQ(Decode("YWJj*WJj"), "abc");
    EXPECT_EQ(Decode("YWJj=WJj"), "abc");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("******Decode: ")));
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(CommonUnitTest, DecryptUndoesEncryptForRandomValuesUpTo32767Bytes)
{
    QRandomGenerator random(20240301);
    QList<int> lengths{1, 2, 3, 4, 255, 256, 32766, 32767};
    for (int i = 0; i < 60; ++i)
        lengths << random.bounded(1, 32768);
    for (int length : lengths) {
        QByteArray plain(length, '\0');
        for (char& byte : plain)
            byte = static_cast<char>(random.bounded(256));
        const QByteArray scrambled = Encrypt(plain);
        EXPECT_EQ(scrambled.size(), 4 * ((length + 2) / 3));
        EXPECT_NE(Decode(scrambled), plain) << length;
        EXPECT_EQ(Decrypt(scrambled), plain) << length;
    }
}

TEST_F(CommonUnitTest, ScramblingEdgeValues)
{
    EXPECT_EQ(Encrypt(QByteArray()), QByteArray());
    EXPECT_EQ(Decrypt("abc"), "abc");
    EXPECT_EQ(Decrypt(QByteArray()), QByteArray());
    // The same plain byte scrambles differently along the value: the key runs on.
    const QByteArray scrambled = Decode(Encrypt(QByteArray(8, 'A')));
    EXPECT_NE(scrambled.count(scrambled[0]), scrambled.size());
}

} // namespace

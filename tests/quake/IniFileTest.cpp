#include "quake/IniFile.h"

#include "IniTestFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <sys/stat.h>

#include <climits>
#include <functional>

namespace {

using initest::Q;
using initest::ReadBytes;
using initest::WriteBytes;
using tremlark::TIniFile;

// "緊急地震速報", "表示" and "ソース" in Shift_JIS: the last two hold 0x5C as a trail byte.
const QByteArray SjisKinkyu("\x8b\xd9\x8b\x7d\x92\x6e\x90\x6b\x91\xac\x95\xf1");
const QByteArray SjisHyoji("\x95\x5c\x8e\xa6");
const QByteArray SjisSource("\x83\x5c\x81\x5b\x83\x58");

TEST(IniFile, FindsSectionsAndKeysWithoutRegardToCaseAndKeepsTheirSpelling)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    WriteBytes(path, "[MainForm]\r\nLeft=10\r\n");
    TIniFile ini(Q(path), "UTF-8");
    EXPECT_EQ(ini.ReadInteger("mainform", "LEFT", 0), 10);
    EXPECT_TRUE(ini.SectionExists("MAINFORM"));
    EXPECT_TRUE(ini.ValueExists("mainForm", "left"));
    EXPECT_FALSE(ini.ValueExists("Contents", "left"));

    ini.WriteInteger("MAINFORM", "left", 20);
    ini.WriteInteger("mainform", "Top", 30);
    ini.WriteInteger("MAINFORM", "TOP", 40);
    ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("[MainForm]\r\nLeft=20\r\nTop=40\r\n"));
}

// Each file is read, every key written back with the value it has (as the program's teardown
// does), and written: nothing may change. Then one change must keep the encoding.
struct TEncodingCase
{
    const char* Name;
    QString CodePage;
    QByteArray Bom;
    std::function<QByteArray(const QString&)> Encode;
};

QByteArray Utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = static_cast<char>(c.unicode() >> 8);
        const char low = static_cast<char>(c.unicode() & 0xFF);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

TEST(IniFile, EachEncodingSurvivesAReadWriteByteForByte)
{
    const QString text = QStringLiteral("; 設定ファイル\r\n"
                                        "[MainForm]\r\n"
                                        "Left = 200\r\n"
                                        "Top=-5\r\n"
                                        "この行は不明\r\n"
                                        "\r\n"
                                        "[Contents]\r\n"
                                        "EEWEnabled=1\r\n"
                                        "Body=[[緊急地震速報]],現在時間,[表示],<全角空白>,\r\n");
    const TEncodingCase cases[] = {
        {"UTF-8 with mark", "ANSI_X3.4-1968", "\xEF\xBB\xBF", [](const QString& t) { return t.toUtf8(); }},
        {"UTF-16 LE with mark", "ANSI_X3.4-1968", "\xFF\xFE", [](const QString& t) { return Utf16(t, true); }},
        {"UTF-16 BE with mark", "ANSI_X3.4-1968", "\xFE\xFF", [](const QString& t) { return Utf16(t, false); }},
    };
    for (const TEncodingCase& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempFolder folder;
        const auto path = folder / "Tremlark.ini";
        const QByteArray original = c.Bom + c.Encode(text);
        WriteBytes(path, original);
        {
            TIniFile ini(Q(path), c.CodePage);
            EXPECT_EQ(ini.ReadString("contents", "body", ""),
                      QStringLiteral("[[緊急地震速報]],現在時間,[表示],<全角空白>,"));
            EXPECT_EQ(ini.ReadInteger("MainForm", "Left", 0), 200);
            ini.WriteInteger("MainForm", "Left", 200);
            ini.WriteInteger("MainForm", "Top", -5);
            ini.WriteBool("Contents", "EEWEnabled", true);
            ini.WriteString("Contents", "Body", ini.ReadString("Contents", "Body", ""));
            ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
            EXPECT_EQ(ReadBytes(path), original);

            ini.WriteString("Contents", "Body", QStringLiteral("震源,"));
            ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
        }
        QString changed = text;
        changed.replace(QStringLiteral("Body=[[緊急地震速報]],現在時間,[表示],<全角空白>,"),
                        QStringLiteral("Body=震源,"));
        EXPECT_EQ(ReadBytes(path), c.Bom + c.Encode(changed));
    }
}

TEST(IniFile, ShiftJisFileWithoutMarkSurvivesAndNewTextIsWrittenInShiftJis)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    const QByteArray original = "; " + SjisSource + "\r\n[Contents]\r\nBody=[" + SjisKinkyu + "],[" + SjisHyoji +
                                "],\r\nKMMEnabled=0\r\n\r\n[MainForm]\r\nLeft=200\r\n";
    WriteBytes(path, original);
    {
        TIniFile ini(Q(path), "SHIFT_JIS");
        EXPECT_EQ(ini.ReadString("Contents", "Body", ""), QStringLiteral("[緊急地震速報],[表示],"));
        ini.WriteString("Contents", "Body", ini.ReadString("Contents", "Body", ""));
        ini.WriteBool("Contents", "KMMEnabled", false);
        ini.WriteInteger("MainForm", "Left", 200);
        ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
        EXPECT_EQ(ReadBytes(path), original);

        ini.WriteString("MainForm", "Caption", QStringLiteral("ソース"));
        ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    }
    QByteArray expected = original;
    expected.append("Caption=" + SjisSource + "\r\n");
    EXPECT_EQ(ReadBytes(path), expected);
}

// Shift_JIS as Windows writes it (code page 932): 0x5C and 0x7E are a backslash and a tilde, so
// a path or a "~" written in the file comes back as written, and the file stays in the code page.
TEST(IniFile, ShiftJisBackslashAndTildeReadBackAsWritten)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    WriteBytes(path, "[MainForm]\r\nFolder=C:\\Tremlark~1\r\n");
    {
        TIniFile ini(Q(path), "SHIFT_JIS");
        EXPECT_EQ(ini.ReadString("MainForm", "Folder", ""), QStringLiteral("C:\\Tremlark~1"));
        ini.WriteString("MainForm", "Caption", QStringLiteral("~\\ソース"));
        ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    }
    EXPECT_EQ(ReadBytes(path), "[MainForm]\r\nFolder=C:\\Tremlark~1\r\nCaption=~\\" + SjisSource + "\r\n");
    EXPECT_EQ(TIniFile(Q(path), "SHIFT_JIS").ReadString("MainForm", "Caption", ""), QStringLiteral("~\\ソース"));
}

TEST(IniFile, NewFileIsWrittenInTheCodePageWithoutMarkSectionsAndKeysInWriteOrder)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    TIniFile ini(Q(path), "SHIFT_JIS");
    EXPECT_FALSE(ini.SectionExists("MainForm"));
    EXPECT_TRUE(ini.Error().isEmpty());
    EXPECT_EQ(ini.FileName(), Q(path));

    ini.WriteInteger("MainForm", "Left", 200);
    ini.WriteString("MainForm", "AccessToken", "");
    ini.WriteBool("Contents", "EEWEnabled", true);
    ini.WriteString("Contents", "Body", QStringLiteral("[緊急地震速報],"));
    ini.WriteBool("MainForm", "ConEnabled", false);
    ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    EXPECT_EQ(ReadBytes(path), "[MainForm]\r\nLeft=200\r\nAccessToken=\r\nConEnabled=0\r\n\r\n"
                               "[Contents]\r\nEEWEnabled=1\r\nBody=[" +
                                   SjisKinkyu + "],\r\n\r\n");
    // Only the owner writes the settings; the file is not meant for others to change.
    struct stat info = {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH), 0u);
}

TEST(IniFile, TextTheCodePageCannotHoldTurnsTheFileIntoUtf8WithMark)
{
    const struct
    {
        const char* CodePage;
        QString Value;
    } cases[] = {
        {"SHIFT_JIS", QStringLiteral("地震 \U0001F30F")},
        {"ANSI_X3.4-1968", QStringLiteral("緊急地震速報")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CodePage);
        testsupport::TempFolder folder;
        const auto path = folder / "Tremlark.ini";
        WriteBytes(path, "; kept\r\n[MainForm]\r\nLeft=1\r\n");
        {
            TIniFile ini(Q(path), c.CodePage);
            ini.WriteString("Contents", "Body", c.Value);
            ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
        }
        EXPECT_EQ(ReadBytes(path),
                  "\xEF\xBB\xBF; kept\r\n[MainForm]\r\nLeft=1\r\n[Contents]\r\nBody=" + c.Value.toUtf8() + "\r\n\r\n");
        TIniFile again(Q(path), c.CodePage);
        EXPECT_EQ(again.ReadString("Contents", "Body", ""), c.Value);
    }
}

// Bytes that mean nothing in the file's encoding are kept where their line is not changed.
TEST(IniFile, LinesWithInvalidBytesSurviveAChangeElsewhere)
{
    const struct
    {
        const char* Name;
        const char* CodePage;
        QByteArray Head;
    } cases[] = {
        {"UTF-8 with mark", "UTF-8", "\xEF\xBB\xBF; broken \xC3\x28 byte\r\n"},
        {"ASCII code page", "ANSI_X3.4-1968", "; Shift_JIS " + SjisKinkyu + " in an ASCII locale\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TempFolder folder;
        const auto path = folder / "Tremlark.ini";
        WriteBytes(path, c.Head + "[MainForm]\r\nLeft=1\r\n");
        {
            TIniFile ini(Q(path), c.CodePage);
            ini.WriteInteger("MainForm", "Left", 2);
            ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
        }
        EXPECT_EQ(ReadBytes(path), c.Head + "[MainForm]\r\nLeft=2\r\n");
    }
}

TEST(IniFile, AUtf16FileCutShortInAUnitStaysAlignedAcrossSaves)
{
    for (const bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "LE" : "BE");
        testsupport::TempFolder folder;
        const auto path = folder / "Tremlark.ini";
        const QByteArray mark = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
        WriteBytes(path, mark + Utf16(QStringLiteral("[MainForm]\r\nLeft=1\r\nBody=abc"), littleEndian) + "Z");
        for (int save = 0; save < 2; ++save) {
            TIniFile ini(Q(path), "ANSI_X3.4-1968");
            EXPECT_EQ(ini.ReadString("MainForm", "Body", ""), QStringLiteral("abc\uFFFD"));
            ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
            // The broken half unit becomes U+FFFD; every line break stays on a unit boundary.
            EXPECT_EQ(ReadBytes(path),
                      mark + Utf16(QStringLiteral("[MainForm]\r\nLeft=1\r\nBody=abc\uFFFD\r\n"), littleEndian));
        }
    }
}

TEST(IniFile, IntegersReadDecimalAndHexOrGiveTheDefault)
{
    const struct
    {
        const char* Text;
        int Expected;
    } cases[] = {
        {"42", 42},
        {"  42\t", 42},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"0X1f", 31},
        {"$ff", 255},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"0x7fffffff", INT_MAX},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", 77},
        {"0x100000000", 77},
        {"99999999999999999999", 77},
        {"12abc", 77},
        {"1.5", 77},
        {"1 2", 77},
        {"", 77},
        {"-", 77},
        {"0x", 77},
        {"$", 77},
        {"0xg", 77},
        {"１２", 77},
    };
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    QByteArray text = "[N]\r\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += "K" + QByteArray::number(qulonglong(i)) + "=" + QByteArray(cases[i].Text) + "\r\n";
    WriteBytes(path, text);
    TIniFile ini(Q(path), "UTF-8");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ini.ReadInteger("N", "K" + QString::number(i), 77), cases[i].Expected) << cases[i].Text;
    EXPECT_EQ(ini.ReadInteger("N", "Missing", 77), 77);
    EXPECT_EQ(ini.ReadInteger("NoSuchSection", "K0", 77), 77);

    ini.WriteInteger("N", "Written", -123);
    EXPECT_EQ(ini.ReadString("N", "Written", ""), "-123");
}

TEST(IniFile, BooleansReadAnyNonZeroNumberAsTrueAndAreWrittenAsOneOrZero)
{
    const struct
    {
        const char* Text;
        int Expected; // -1: the default
    } cases[] = {
        {"1", 1},   {"0", 0},     {"2", 1},      {"-1", 1},   {"0x0", 0}, {"$10", 1},
        {" 0 ", 0}, {"true", -1}, {"False", -1}, {"yes", -1}, {"", -1},   {"1x", -1},
    };
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    QByteArray text = "[B]\r\n";
    for (std::size_t i = 0; i < std::size(cases); ++i)
        text += "K" + QByteArray::number(qulonglong(i)) + "=" + QByteArray(cases[i].Text) + "\r\n";
    WriteBytes(path, text);
    TIniFile ini(Q(path), "UTF-8");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const QString key = "K" + QString::number(i);
        for (const bool def : {false, true}) {
            const bool expected = cases[i].Expected < 0 ? def : cases[i].Expected == 1;
            EXPECT_EQ(ini.ReadBool("B", key, def), expected) << cases[i].Text << " default " << def;
        }
    }
    EXPECT_TRUE(ini.ReadBool("B", "Missing", true));
    EXPECT_FALSE(ini.ReadBool("B", "Missing", false));

    ini.WriteBool("B", "On", true);
    ini.WriteBool("B", "Off", false);
    EXPECT_EQ(ini.ReadString("B", "On", ""), "1");
    EXPECT_EQ(ini.ReadString("B", "Off", ""), "0");
}

TEST(IniFile, KeepsCommentsUnknownLinesAndOrderAndAppendsNewKeysAfterTheLastKey)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    // LF-only line ends and a last line without one: every line goes out with CR LF.
    WriteBytes(path, "top comment\n[A]\n  b = two  \n; about a\na=1\n\n; before B\n[B]\nx=9\n[a]\nc=3\nd=4");
    TIniFile ini(Q(path), "UTF-8");
    EXPECT_EQ(ini.ReadString("A", "b", ""), "two");
    EXPECT_EQ(ini.ReadString("A", "c", ""), "3") << "a section seen twice reads as one";
    EXPECT_FALSE(ini.ValueExists("", "top comment"));

    ini.WriteString("A", "b", "two"); // the same value keeps the line as it was
    ini.WriteString("A", "new", "n"); // after a=1, ahead of the blank and the comment
    ini.WriteString("a", "d", "44");  // the first section of that name that holds the key
    ini.WriteString("B", "x", " 9 "); // blanks at the ends are not kept when read
    ini.WriteString("C", "k", "v");   // a new section at the end
    ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("top comment\r\n[A]\r\n  b = two  \r\n; about a\r\na=1\r\nnew=n\r\n\r\n"
                                          "; before B\r\n[B]\r\nx= 9 \r\n[a]\r\nc=3\r\nd=44\r\n"
                                          "[C]\r\nk=v\r\n\r\n"));
    TIniFile again(Q(path), "UTF-8");
    EXPECT_EQ(again.ReadString("B", "x", ""), "9");
}

TEST(IniFile, LineBreaksInAValueCannotAddKeysOrSections)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    {
        TIniFile ini(Q(path), "UTF-8");
        ini.WriteString("Contents", "GoogleMapsURL", "x\r\n[MainForm]\r\nLeft=1\ny");
        ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    }
    TIniFile again(Q(path), "UTF-8");
    EXPECT_FALSE(again.SectionExists("MainForm"));
    EXPECT_EQ(again.ReadString("Contents", "GoogleMapsURL", ""), "x  [MainForm]  Left=1 y");
}

TEST(IniFile, AnUnreadableFileStartsEmptyAndIsNeverReplaced)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    std::filesystem::create_directory(path);
    TIniFile ini(Q(path), "UTF-8");
    EXPECT_FALSE(ini.Error().isEmpty());
    EXPECT_EQ(ini.ReadInteger("MainForm", "Left", 200), 200);
    ini.WriteInteger("MainForm", "Left", 1);
    EXPECT_FALSE(ini.UpdateFile());
    EXPECT_TRUE(ini.Error().contains(Q(path))) << ini.Error().toStdString();
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

} // namespace

/*
 * Sends one settings object through an INI file on disk and back. Changed() supplies the values,
 * WriteSettings and UpdateFile put them in a file in a temporary folder, and a second TIniFile
 * hands them to ReadSettings for a field-by-field comparison. Between the two, KeysIn parses the
 * raw file without TIniFile, so the layout is checked against SettingKeys() independently of the
 * reader.
 */
#include "quake/engine/SettingsFile.h"
#include "TempFolder.h"
#include "quake/IniFile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

namespace tremlark {
namespace {

// Every member the file keeps, away from its default.
TSettings Changed()
{
    // A setting left at its default here could read back right even if its key were never stored,
    // so a new setting needs a differing value here and an expectation in the test.
    TSettings s;
    s.Program.Left = 31;
    s.Program.Top = 77;
    s.Program.AccessToken = QStringLiteral("kept token");
    s.Program.AccessTokenSecret = QStringLiteral("kept secret");
    s.Program.KeepConnectionWarm = false;
    s.Program.ResumeWithinMinutes = 3;
    s.Post.EEWEnabled = false;
    s.Post.EewTemplate = LoadTemplate(QStringLiteral("[[試験]],報番号,"));
    s.Post.ReplyThread = true;
    s.Post.SignificantOnly = true;
    s.Post.Reserve.Enabled = false;
    s.Post.Reserve.Size = 9;
    s.Post.GoogleMapsURL = QStringLiteral("https://maps.example/?q=LatLon");
    s.Post.KMMEnabled = true;
    s.Post.KmmTemplate = LoadTemplate(QStringLiteral("[[検出]],報番号,"));
    s.Post.XEnabled = false;
    s.Post.XAltText = true;
    s.Conditions.ConEnabled = true;
    s.Conditions.Own.Keiho = true;
    s.Conditions.Own.Mag = 45;
    s.Conditions.Own.Shindo = 3;
    s.Conditions.UseSeismoorCondition = false;
    s.Conditions.Own.MagEnabled = true;
    s.Conditions.Own.ShindoEnabled = false;
    // Filled by position: Enabled, Server, Visibility. Swapping the two strings in the struct
    // would still compile.
    s.Misskey = {true, QStringLiteral("https://m.example"), QStringLiteral("home")};
    s.Bluesky = {true, QStringLiteral("https://pds.example"), QStringLiteral("a.example")};
    s.Feed.Source = QStringLiteral("p2pquake");
    s.Feed.AreaCode = 101;
    s.Feed.Training = true;
    // last() needs a non-empty list.
    s.Feed.Classification = feed::DmdataClassifications().last();
    s.Bridge = {true, QStringLiteral("0.0.0.0:47611")};
    return s;
}

// The file's keys in the order written, as "section/key".
QStringList KeysIn(const QString& path)
{
    QFile file(path);
    // An unreadable file gives an empty list, which then fails the comparison with the table's
    // keys.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    QString section;
    // Opened without text mode, the file keeps its CRLF ends; with bare LF it would stay one line
    // and the keys would not match.
    for (const QString& line : QString::fromLocal8Bit(file.readAll()).split(QStringLiteral("\r\n"))) {
        // "[Contents]" has its bracket at 9, so mid(1, 8) gives "Contents". Other lines are cut at
        // their first '=', and blank ones, where indexOf gives -1, are skipped.
        if (line.startsWith(u'['))
            section = line.mid(1, line.indexOf(u']') - 1);
        else if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            keys << section + u'/' + line.left(equals);
    }
    return keys;
}

TEST(SettingsFile, EveryKeyOfTheTableIsWrittenInItsOrderAndReadsBackAsItWent)
{
    testsupport::TempFolder folder;
    const QString path = QString::fromStdString((folder.Path() / "Tremlark.ini").string());
    const TSettings written = Changed();
    {
        // The writer's scope ends here, so what follows can only come from the file.
        TIniFile ini(path);
        WriteSettings(ini, written);
        ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    }
    QStringList table;
    for (const TSettingKey& key : SettingKeys())
        table << key.Section + u'/' + key.Key;
    // Counts the repeats removed: two settings under one section and key could not both be kept.
    EXPECT_EQ(table.removeDuplicates(), 0);
    // In the file, the keys of one section stand together, each in the order the table first put it.
    QStringList grouped;
    // A table of A/x, B/y, A/z becomes A/x, A/z, B/y: the first pass gathers all of A, and the
    // third finds nothing new.
    for (const TSettingKey& first : SettingKeys())
        for (const TSettingKey& key : SettingKeys())
            if (key.Section == first.Section && !grouped.contains(key.Section + u'/' + key.Key))
                grouped << key.Section + u'/' + key.Key;
    EXPECT_EQ(KeysIn(path), grouped);

    const TIniFile ini(path);
    const TSettings read = ReadSettings(ini);
    EXPECT_EQ(read.Program.Left, 31);
    EXPECT_EQ(read.Program.Top, 77);
    EXPECT_EQ(read.Program.AccessToken, written.Program.AccessToken);
    EXPECT_EQ(read.Program.AccessTokenSecret, written.Program.AccessTokenSecret);
    EXPECT_FALSE(read.Program.KeepConnectionWarm);
    EXPECT_EQ(read.Program.ResumeWithinMinutes, 3);
    EXPECT_FALSE(read.Post.EEWEnabled);
    // The template holds commas, brackets and Japanese text, all of which must survive the file.
    EXPECT_EQ(read.Post.EewTemplate, written.Post.EewTemplate);
    EXPECT_TRUE(read.Post.ReplyThread);
    EXPECT_TRUE(read.Post.SignificantOnly);
    EXPECT_FALSE(read.Post.Reserve.Enabled);
    EXPECT_EQ(read.Post.Reserve.Size, 9);
    // This value contains an '=' of its own, so it comes back whole only if the line is split at
    // the first one.
    EXPECT_EQ(read.Post.GoogleMapsURL, written.Post.GoogleMapsURL);
    EXPECT_TRUE(read.Post.KMMEnabled);
    EXPECT_EQ(read.Post.KmmTemplate, written.Post.KmmTemplate);
    EXPECT_FALSE(read.Post.XEnabled);
    EXPECT_TRUE(read.Post.XAltText);
    EXPECT_TRUE(read.Conditions.ConEnabled);
    EXPECT_TRUE(read.Conditions.Own.Keiho);
    EXPECT_EQ(read.Conditions.Own.Mag, 45);
    EXPECT_EQ(read.Conditions.Own.Shindo, 3);
    EXPECT_FALSE(read.Conditions.UseSeismoorCondition);
    // Opposite values for these two flags reveal keys that were swapped.
    EXPECT_TRUE(read.Conditions.Own.MagEnabled);
    EXPECT_FALSE(read.Conditions.Own.ShindoEnabled);
    EXPECT_TRUE(read.Misskey.Enabled);
    EXPECT_EQ(read.Misskey.Server, written.Misskey.Server);
    EXPECT_EQ(read.Misskey.Visibility, written.Misskey.Visibility);
    EXPECT_TRUE(read.Bluesky.Enabled);
    EXPECT_EQ(read.Bluesky.Service, written.Bluesky.Service);
    EXPECT_EQ(read.Bluesky.Handle, written.Bluesky.Handle);
    EXPECT_EQ(read.Feed.Source, written.Feed.Source);
    EXPECT_EQ(read.Feed.AreaCode, 101);
    EXPECT_TRUE(read.Feed.Training);
    EXPECT_EQ(read.Feed.Classification, written.Feed.Classification);
    EXPECT_TRUE(read.Bridge.Enabled);
    EXPECT_EQ(read.Bridge.Listen, written.Bridge.Listen);
}

} // namespace
} // namespace tremlark

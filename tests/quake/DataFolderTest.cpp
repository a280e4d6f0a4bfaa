// Where the program keeps its files when its own folder will not take them.
#include "quake/DataFolder.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

TEST(DataFolderTest, AWritableProgramFolderKeepsTheFiles)
{
    testsupport::TempFolder temp;
    const QString folder = QString::fromStdString(temp.Path().string());
    QString note;
    EXPECT_EQ(tremlark::DataFolder(folder, note), folder);
    EXPECT_TRUE(note.isEmpty());
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty())
        << "the write probe was left behind";
}

// /sys refuses new files even to an administrator, as a read-only installation folder would.
TEST(DataFolderTest, AFolderThatRefusesFilesSendsThemToTheUsersDataFolder)
{
    QCoreApplication::setApplicationName(QStringLiteral("Tremlark"));
    QString note;
    const QString chosen = tremlark::DataFolder(QStringLiteral("/sys"), note);
    EXPECT_EQ(chosen, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation));
    EXPECT_TRUE(chosen.endsWith(QStringLiteral("/Tremlark"))) << chosen.toStdString();
    EXPECT_TRUE(QFileInfo(chosen).isDir());
    EXPECT_EQ(QFileInfo(chosen).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions{});
    EXPECT_TRUE(note.contains(QStringLiteral("/sys is not writable"))) << note.toStdString();
}

} // namespace

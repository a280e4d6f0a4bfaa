/*
 * Checks that saving an ini file either replaces it completely or keeps the old bytes and gives a
 * reason. The tests set a value through TIniFile, call UpdateFile and then look at the disk
 * itself: the file's bytes, its inode or the number of entries in the folder. Failures are
 * provoked by impossible parents, by folder permissions and by a file-size limit in a forked
 * child.
 */
#include "EndsWithTest.h"
#include "quake/IniFile.h"

#include "IniTestFiles.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using initest::Q;
using initest::ReadBytes;
using initest::WriteBytes;
using tremlark::TIniFile;

const QByteArray OldContent("[MainForm]\r\nLeft=200\r\n");

std::size_t EntriesIn(const std::filesystem::path& folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

TEST(IniFileWrite, ReplacesTheFileWholeAndLeavesNothingElseBehind)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    WriteBytes(path, OldContent);
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);

    TIniFile ini(Q(path), "UTF-8");
    ini.WriteInteger("MainForm", "Left", 300);
    ASSERT_TRUE(ini.UpdateFile()) << ini.Error().toStdString();
    EXPECT_EQ(ReadBytes(path), QByteArray("[MainForm]\r\nLeft=300\r\n"));
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
    // A new file renamed over the old one, never the old one rewritten in place.
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST(IniFileWrite, FailsWithAReasonWhereTheFolderCannotTakeTheFile)
{
    testsupport::TempFolder folder;
    WriteBytes(folder / "plain-file", "x");
    // One parent does not exist and the other is a plain file, so neither path can be created.
    const std::filesystem::path places[] = {
        folder / "no-such-folder" / "Tremlark.ini",
        folder / "plain-file" / "Tremlark.ini",
    };
    for (const auto& path : places) {
        TIniFile ini(Q(path), "UTF-8");
        ini.WriteInteger("MainForm", "Left", 1);
        EXPECT_FALSE(ini.UpdateFile()) << path;
        EXPECT_TRUE(ini.Error().contains(Q(path))) << ini.Error().toStdString();
    }
}

TEST(IniFileWrite, AReadOnlyFolderKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    WriteBytes(path, OldContent);
    TIniFile ini(Q(path), "UTF-8");
    ini.WriteInteger("MainForm", "Left", 1);
    // Without write permission no entry can be created, renamed or removed here, though the old
    // file stays readable.
    std::filesystem::permissions(folder.Path(),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool written = ini.UpdateFile();
    // Permissions return before the checks, so the folder can be removed whatever they find.
    std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all);
    EXPECT_FALSE(written);
    EXPECT_FALSE(ini.Error().isEmpty());
    EXPECT_EQ(ReadBytes(path), OldContent);
}

// A write cut short (here by a file-size limit, which also binds root) must leave the old
// file exactly as it was and no partial file beside it.
TEST(IniFileWrite, AWriteCutShortKeepsTheOldContent)
{
    testsupport::TempFolder folder;
    const auto path = folder / "Tremlark.ini";
    WriteBytes(path, OldContent);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::EndThisChildWithItsParent();
        // By default this signal would kill the child; when it is ignored, the write fails with an
        // error that UpdateFile can report.
        signal(SIGXFSZ, SIG_IGN);
        // The lowered limit lasts for the rest of the process, hence the fork. 64 bytes are far
        // fewer than the 4096 characters written below.
        const rlimit limit{64, 64};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(2);
        TIniFile ini(Q(path), "UTF-8");
        ini.WriteString("Contents", "Body", QString(4096, u'x'));
        const bool written = ini.UpdateFile();
        // _exit runs no destructors, so the child's copy of folder leaves the directory to the
        // parent. Code 0 means a reported failure, 1 anything else, 2 a limit that could not be
        // set.
        _exit(!written && !ini.Error().isEmpty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "UpdateFile must report the failed write";
    EXPECT_EQ(ReadBytes(path), OldContent);
    EXPECT_EQ(EntriesIn(folder.Path()), 1u);
}

} // namespace

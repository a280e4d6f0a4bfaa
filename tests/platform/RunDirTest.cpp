/*
 * Covers the choice of the run folder and the checks on a private folder. The folder named by the
 * environment wins; without it the caller's prefix is used and must be a plain name. A private
 * folder is created if missing, and accepted as it stands only if it is a real directory with mode
 * 0700.
 */
#include "RunDir.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::EnsurePrivateFolder;
using platform::EUnsafeRunDir;

// Uses lstat, so a link would show its own mode and not that of its target.
unsigned ModeOf(const fs::path& path)
{
    struct stat info = {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(RunDirTest, RuntimeFolderFromTheEnvironmentComesFirst)
{
    EXPECT_EQ(platform::RunDir("wrenpost-test"), fs::path(std::getenv("XDG_RUNTIME_DIR")));
}

TEST(RunDirTest, FallbackPrefixMustBeAPlainName)
{
    // Copied before the variable is unset, because the pointer from getenv need not stay valid
    // after that. It is put back at the end for the other tests in this process.
    const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_RUNTIME_DIR");
    for (const char* prefix : {"", "/", "../etc", "a/b"}) {
        try {
            platform::RunDir(prefix);
            ADD_FAILURE() << "the prefix \"" << prefix << "\" was accepted";
        } catch (const EUnsafeRunDir& e) {
            EXPECT_NE(std::string(e.what()).find("plain name"), std::string::npos) << e.what();
        }
    }
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

TEST(RunDirTest, MissingFolderIsMadeOwnerOnly)
{
    testsupport::TempFolder temp;
    const fs::path folder = temp / "tremlark-1000";
    EXPECT_EQ(EnsurePrivateFolder(folder), folder);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(ModeOf(folder), 0700u);
    // A second call accepts what the first one made.
    EXPECT_NO_THROW(EnsurePrivateFolder(folder));
}

TEST(RunDirTest, LooseOrForeignFoldersAreRefused)
{
    testsupport::TempFolder temp;
    struct Case
    {
        const char* name;
        unsigned mode;
        const char* reason;
    };
    for (const Case& c :
         {Case{"group-readable", 0750, "mode must be 0700"}, Case{"world-writable", 0777, "mode must be 0700"},
          Case{"others-execute", 0701, "mode must be 0700"}}) {
        const fs::path folder = temp / c.name;
        fs::create_directory(folder);
        // Set separately because the mode of a newly created folder is narrowed by the umask,
        // which could turn 0777 into 0755.
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        try {
            EnsurePrivateFolder(folder);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const EUnsafeRunDir& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(folder.string()), std::string::npos) << e.what();
        }
        // The refusal leaves the folder as it was.
        EXPECT_EQ(ModeOf(folder), c.mode);
    }
}

TEST(RunDirTest, LinksAndFilesAreRefused)
{
    testsupport::TempFolder temp;
    const fs::path real = temp / "real";
    EnsurePrivateFolder(real);
    fs::create_directory_symlink(real, temp / "link");
    EXPECT_THROW(EnsurePrivateFolder(temp / "link"), EUnsafeRunDir);

    std::ofstream(temp / "file") << "x";
    EXPECT_THROW(EnsurePrivateFolder(temp / "file"), EUnsafeRunDir);

    // Only the last folder of a path is created; a missing parent is an error.
    EXPECT_THROW(EnsurePrivateFolder(temp / "missing-parent" / "run"), EUnsafeRunDir);
}

} // namespace

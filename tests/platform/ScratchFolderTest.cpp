/*
 * Checks that two scratch folders with the same prefix get different private paths in the system's
 * temporary folder, and that each disappears with its object.
 */
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using platform::TScratchFolder;

TEST(ScratchFolderTest, EachIsFreshPrivateAndGoesWithItsContent)
{
    fs::path kept;
    {
        TScratchFolder first("wrenpost-scratch");
        TScratchFolder second("wrenpost-scratch");
        EXPECT_NE(first.Path(), second.Path());
        EXPECT_EQ(first.Path().parent_path(), fs::temp_directory_path());
        EXPECT_EQ(first.Path().filename().string().rfind("wrenpost-scratch-", 0), 0u) << first.Path();
        struct stat info = {};
        ASSERT_EQ(lstat(first.Path().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);

        fs::create_directory(first / "inner");
        std::ofstream(first / "inner" / "file") << "x";
        kept = first.Path();
    }
    // The status is read without following links, so even a dangling link left at this path would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
}

} // namespace

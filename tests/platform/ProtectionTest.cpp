// Per-user protection and private files, on real files in a private temporary tree.
#include "EndsWithTest.h"
#include "TempFolder.h"
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"
#include "platform/ProtectedTextFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

using namespace platform;

namespace {

// The mask drops the file type but keeps the set-id and sticky bits, so a stray one fails a
// comparison with 0600 or 0700.
mode_t ModeOf(const std::filesystem::path& p)
{
    struct stat info
    {
    };
    EXPECT_EQ(stat(p.c_str(), &info), 0) << p;
    return info.st_mode & 07777;
}

// Points XDG_DATA_HOME (where the key lives) at a fresh folder for one test.
class KeyHome
{
public:
    // The variable must already be set, since a std::string cannot be built from a null pointer.
    // Both members are ready before the body runs, so the old value is saved before it is
    // overwritten.
    KeyHome() : FOld(std::getenv("XDG_DATA_HOME")) { setenv("XDG_DATA_HOME", FFolder.Path().c_str(), 1); }
    ~KeyHome() { setenv("XDG_DATA_HOME", FOld.c_str(), 1); }
    KeyHome(const KeyHome&) = delete;
    KeyHome& operator=(const KeyHome&) = delete;
    std::filesystem::path KeyFile() const { return FFolder / "wrenpost" / "protect.key"; }

private:
    std::string FOld;
    testsupport::TempFolder FFolder;
};

} // namespace

TEST(DataProtection, BlobLayoutRoundTripAndKeyFileMadeOnFirstUse)
{
    KeyHome home;
    // The length is given because the text holds a zero byte, at which a plain C string would end:
    // 6 + 1 + 1 + 1 + 5 = 14 bytes.
    const std::string plain = std::string("secret \0 bytes", 14);
    const std::string blob = ProtectData(plain);
    // Mark, version byte, nonce, ciphertext as long as the text, and tag: 8 + 1 + 12 + 14 + 16 =
    // 51 bytes.
    ASSERT_EQ(blob.size(), 8 + 1 + 12 + plain.size() + 16);
    EXPECT_EQ(blob.substr(0, 8), "WRENPROT");
    EXPECT_EQ(blob[8], '\x01');
    EXPECT_EQ(blob.find("secret"), std::string::npos);
    EXPECT_NE(ProtectData(plain), blob); // fresh nonce each time
    EXPECT_EQ(UnprotectData(blob), plain);
    EXPECT_EQ(UnprotectData(ProtectData("")), "");

    EXPECT_EQ(ModeOf(home.KeyFile()), 0600u);
    EXPECT_EQ(ModeOf(home.KeyFile().parent_path()), 0700u);
    EXPECT_EQ(std::filesystem::file_size(home.KeyFile()), 32u);
}

TEST(DataProtection, PlainDataIsNotProtectedAndDamagedBlobsAreRefused)
{
    KeyHome home;
    // An empty optional means "not protected", which lets a caller take the bytes as plain text;
    // an exception is kept for protected data that fails to open.
    EXPECT_EQ(UnprotectData(R"({"consumer_key":"k"})"), std::nullopt);
    EXPECT_EQ(UnprotectData(""), std::nullopt);
    // The mark and version are right, but 14 bytes cannot hold the 37 that mark, version, nonce
    // and tag need, so this too counts as not protected.
    EXPECT_EQ(UnprotectData("WRENPROT\x01short"), std::nullopt);

    std::string blob = ProtectData("token");
    // The blob has 37 + 5 = 42 bytes, so index 22 is changed. Ciphertext fills 21 to 25, which
    // means the damage hits the second encrypted byte and leaves the mark intact.
    blob[blob.size() - 20] ^= 1;
    EXPECT_THROW(UnprotectData(blob), EDataProtectionError);

    const std::string other = ProtectData("token");
    // Destroyed before the first home, so the variable goes back to that folder and then to its
    // original value.
    KeyHome otherUser; // another key
    EXPECT_THROW(UnprotectData(other), EDataProtectionError);
}

TEST(DataProtection, RefusesAKeyFileOthersCanRead)
{
    KeyHome home;
    ProtectData("x");
    chmod(home.KeyFile().c_str(), 0644);
    EXPECT_THROW(ProtectData("x"), EDataProtectionError);
}

TEST(DataProtection, ProcessesStartingTogetherShareOneKey)
{
    // No key exists yet when the children start, so they compete to make it.
    KeyHome home;
    testsupport::TempFolder out;
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            testsupport::EndThisChildWithItsParent();
            try {
                WritePrivateFile(out / std::to_string(i), ProtectData("from child " + std::to_string(i)));
                // Leaving with _exit skips the destructors and exit handlers copied from the
                // parent; otherwise a child would delete the folders the others still use.
                _exit(0);
            } catch (...) {
                _exit(1);
            }
        }
        children.push_back(pid);
    }
    // Every child has to be finished before its output file is read below.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // The parent opens all four blobs with the key now on disk. Had two children used different
    // keys, at least one blob would be refused here.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(UnprotectData(*ReadWholeFile(out / std::to_string(i))), "from child " + std::to_string(i));
}

TEST(PrivateFile, WrittenOwnerOnlyAndReplacesWholly)
{
    testsupport::TempFolder folder;
    const auto path = folder / "v2_Tokens.json";
    std::ofstream(path) << "old content that is longer";
    // The loose mode is set on purpose: the replacement must end up 0600, not inherit the old
    // file's mode.
    chmod(path.c_str(), 0644);
    WritePrivateFile(path, "new");
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no leftovers
    EXPECT_EQ(ReadWholeFile(folder / "missing"), std::nullopt);
    EXPECT_THROW(WritePrivateFile(folder / "no-such-folder" / "f", "x"), std::runtime_error);
}

// A replacement that does not wait for the disk is whole at once, and synced later by name.
TEST(PrivateFile, AnUnsyncedReplacementIsSeenAtOnceAndSyncedLater)
{
    testsupport::TempFolder folder;
    const auto path = folder / "TremlarkQuota.json";
    WritePrivateFile(path, "old");
    WritePrivateFile(path, "new", false);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(ReadWholeFile(path), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1); // no leftovers
    AppendPrivateFile(path, " and more", false);
    EXPECT_NO_THROW(SyncFile(path));
    EXPECT_NO_THROW(SyncFolder(folder.Path()));
    EXPECT_EQ(ReadWholeFile(path), "new and more");
    EXPECT_THROW(SyncFile(folder / "missing"), std::runtime_error);
    EXPECT_THROW(SyncFolder(folder / "no-such-folder"), std::runtime_error);
}

TEST(ProtectedTextFile, WritesProtectedWithMarkAndReadsEarlierPlainFiles)
{
    KeyHome home;
    testsupport::TempFolder folder;
    const auto path = folder / "v1_Tokens.json";
    const std::string doc = R"({"consumer_key":"日本"})";
    WriteProtectedText(path, doc);
    const std::string raw = *ReadWholeFile(path);
    EXPECT_EQ(raw.substr(0, 8), "WRENPROT");
    // The byte order mark is encrypted along with the text, so it shows up here but is stripped by
    // ReadProtectedText below.
    EXPECT_EQ(UnprotectData(raw), "\xEF\xBB\xBF" + doc);
    EXPECT_EQ(ReadProtectedText(path), doc);

    std::ofstream(folder / "plain-bom.json") << "\xEF\xBB\xBF" << doc;
    std::ofstream(folder / "plain.json") << doc;
    EXPECT_EQ(ReadProtectedText(folder / "plain-bom.json"), doc);
    EXPECT_EQ(ReadProtectedText(folder / "plain.json"), doc);
    EXPECT_EQ(ReadProtectedText(folder / "absent.json"), std::nullopt);
}

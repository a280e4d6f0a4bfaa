// Private files and exclusive appends on the Windows file system.
#include "platform/ExclusiveAppend.h"
#include "platform/PrivateFile.h"
#include "platform/ScratchFolder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace platform;

TEST(Win32PrivateFile, ReplacesWhollyAndLeavesNothingBehind)
{
    platform::TScratchFolder folder("wrenpost-test");
    const auto path = folder / "v2_Tokens.json";
    // Longer than the new text on purpose: a write over the old bytes in place would leave their
    // tail behind "new".
    std::ofstream(path) << "old content that is longer";
    WritePrivateFile(path, "new");
    EXPECT_EQ(ReadWholeFile(path), "new");
    // Counts the folder's entries: exactly one means that no temporary file was left beside the
    // target.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    EXPECT_EQ(ReadWholeFile(folder / "missing"), std::nullopt);
    EXPECT_EQ(ReadWholeFile(folder / "no-such-folder" / "missing"), std::nullopt);

    // The owner can replace and remove what it wrote.
    WritePrivateFile(path, "newer");
    EXPECT_EQ(ReadWholeFile(path), "newer");
    EXPECT_TRUE(DeleteFileW(path.c_str())) << GetLastError();
}

// Two writers of one file at once: each write lands whole, and no temporary is left.
TEST(Win32PrivateFile, TwoWritersOfOneFileNeverShareATemporary)
{
    platform::TScratchFolder folder("wrenpost-test");
    const auto path = folder / "TremlarkQuota.json";
    // Counts only failures to create the temporary. Other refusals are expected here and pass
    // uncounted, since two replaces may meet.
    std::atomic<int> collisions{0};
    auto writer = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            try {
                WritePrivateFile(path, text);
            } catch (const std::runtime_error& e) {
                // A replace may be refused while the other writer's replace holds the file; a
                // temporary that cannot be made is the other writer's.
                if (std::string(e.what()).rfind("cannot create", 0) == 0)
                    ++collisions;
            }
        }
    };
    // Each writer has its own letter, so a mixed or cut file shows up in the comparison with 4096
    // equal characters below.
    std::thread first(writer, std::string(4096, 'a'));
    std::thread second(writer, std::string(4096, 'b'));
    first.join();
    second.join();
    // Read only after both joins, when no replace can be under way any more.
    const auto content = ReadWholeFile(path);
    ASSERT_TRUE(content);
    EXPECT_TRUE(*content == std::string(4096, 'a') || *content == std::string(4096, 'b'));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
    EXPECT_EQ(collisions.load(), 0);
}

// One thread appends while another syncs the file by name: neither is refused the file.
TEST(Win32PrivateFile, AppendsAndSyncsOfOneFileGoTogether)
{
    platform::TScratchFolder folder("wrenpost-test");
    const auto path = folder / "TremlarkJournal.jsonl";
    // Appending creates the file, so the syncer below finds it from its first round on.
    AppendPrivateFile(path, "first\n", false);
    WritePrivateFile(folder / "TremlarkQuota.json", "unsynced", false);
    EXPECT_EQ(ReadWholeFile(folder / "TremlarkQuota.json"), "unsynced");
    std::atomic<int> failures{0};
    std::thread syncer([&] {
        for (int i = 0; i < 200; ++i)
            try {
                // Caught inside the loop, so each refusal counts and the rounds go on; an
                // exception leaving the thread function would end the whole test program.
                SyncFile(path);
            } catch (const std::exception&) {
                ++failures;
            }
    });
    for (int i = 0; i < 200; ++i)
        try {
            AppendPrivateFile(path, "line\n", false);
        } catch (const std::exception&) {
            ++failures;
        }
    syncer.join();
    EXPECT_EQ(failures.load(), 0);
    // "first\n" has 6 bytes and each of the 200 "line\n" has 5, so 1006 bytes show that no append
    // was lost or written twice.
    EXPECT_EQ(ReadWholeFile(path)->size(), 6u + 200u * 5u);
    EXPECT_NO_THROW(SyncFolder(folder.Path()));
    EXPECT_THROW(SyncFile(folder / "missing"), std::runtime_error);
}

TEST(Win32PrivateFile, FailedWritesLeaveNothingBehindAndNameThePathInUtf8)
{
    platform::TScratchFolder folder("wrenpost-test");
    // A folder already has the target's name, so the write cannot put its file there and has to
    // clean up after itself.
    std::filesystem::create_directory(folder / "taken");
    EXPECT_THROW(WritePrivateFile(folder / "taken", "x"), std::runtime_error);
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        EXPECT_EQ(entry.path().filename(), "taken");

    // A Japanese folder name, which the narrow form of a path under code page 1252 cannot hold.
    const std::filesystem::path missing = folder / std::filesystem::path(u8"無い") / "v1_Tokens.json";
    // A try block instead of EXPECT_THROW, because the message itself is examined: it must hold
    // the folder name as UTF-8.
    try {
        WritePrivateFile(missing, "x");
        ADD_FAILURE() << "writing into a missing folder succeeded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("無い"), std::string::npos) << e.what();
    }

    // The same kind of name must work for a write that succeeds, not only in an error message.
    const std::filesystem::path japanese = folder / std::filesystem::path(u8"設定.json");
    WritePrivateFile(japanese, "kept");
    EXPECT_EQ(ReadWholeFile(japanese), "kept");
}

TEST(Win32ExclusiveAppend, AppendsAndLeavesAFileAnotherWriterHoldsAlone)
{
    platform::TScratchFolder folder("wrenpost-test");
    const auto path = folder / "TremlarkInfo.log";
    EXPECT_TRUE(AppendExclusive(path, "one\r\n"));
    EXPECT_TRUE(AppendExclusive(path, "two\r\n"));
    EXPECT_EQ(ReadWholeFile(path), "one\r\ntwo\r\n");

    // This handle lets others read and write, so the refusal below comes from the append's own
    // demand to have the file alone, not from this open.
    const HANDLE other = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(AppendExclusive(path, "three\r\n"));
    CloseHandle(other);
    // The refused append must not have written part of its text.
    EXPECT_EQ(ReadWholeFile(path), "one\r\ntwo\r\n");
    // The same text goes in once the other handle is closed, so the refusal was only for that
    // time.
    EXPECT_TRUE(AppendExclusive(path, "three\r\n"));
    // A folder that does not exist is answered with false too, not with an exception.
    EXPECT_FALSE(AppendExclusive(folder / "no-such-folder" / "log", "x"));
}

} // namespace

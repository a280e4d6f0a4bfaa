// The shared list's block between a writer and a reader process, on the named file mapping.
#include "ChildProcess.h"
#include "HelperProtocol.h"
#include "SharedListSample.h"
#include "platform/SharedMemory.h"
#include "quake/link/MMFileLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using platform::TSharedMemory;
using wintest::TChildProcess;
using wintest::TEvent;
constexpr auto Read = platform::TViewAccess::Read;
constexpr auto Write = platform::TViewAccess::Write;
constexpr std::size_t BlockSize = tremlark::MMFileSize;

// Writes the lowest byte first: 260 is 0x104 and becomes 04 01 00 00. The expected block thus does
// not depend on the layout code under test.
void PutInt32(std::string& block, std::size_t offset, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        block[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutUtf16Le(std::string& block, std::size_t offset, std::u16string_view text)
{
    // Two bytes a unit, low byte first: "5" (0x0035) becomes 35 00. The offset is a copy, so the
    // caller's stays as it was.
    for (const char16_t unit : text) {
        block[offset++] = static_cast<char>(unit & 0xFF);
        block[offset++] = static_cast<char>(unit >> 8);
    }
}

// The block after appending texts of 10, 0 (refused) and 4 code units: Count 2, StartAdr 260,
// 280, 288, Size 20, 8, the two texts packed from 260 on, everything else zero.
std::string DocumentedBlock()
{
    std::string block(BlockSize, '\0');
    PutInt32(block, 0, 2);
    // There are three start addresses for two texts: the third, 288, is where the next text would
    // go. The addresses begin at 4 and the sizes at 132, which leaves room for 32 of each before
    // the text area at 260.
    PutInt32(block, 4, 260);
    PutInt32(block, 8, 280);
    PutInt32(block, 12, 288);
    // Sizes are in bytes, not code units: 10 units take 20 bytes and 4 units take 8.
    PutInt32(block, 132, 20);
    PutInt32(block, 136, 8);
    PutUtf16Le(block, 260, sharedlist::SampleTexts[0]);
    PutUtf16Le(block, 280, sharedlist::SampleTexts[2]);
    return block;
}

std::string Bytes(const platform::TSharedMemoryView& view)
{
    // Copies by length, because the block is full of zero bytes that would end a C string.
    return std::string(reinterpret_cast<const char*>(view.Data()), view.Size());
}

class Win32SharedList : public ::testing::Test
{
protected:
    // The process id and the test's name keep each test's block apart from those of other tests
    // and of other runs at the same time.
    const std::string Name = "wrenpost-win32-list-" + std::to_string(GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

TEST_F(Win32SharedList, WriterProcessLeavesTheDocumentedLayoutForAReaderProcess)
{
    // DocumentedBlock has these lengths worked into its numbers, so a changed sample stops the
    // test here instead of giving a puzzling difference.
    ASSERT_EQ(sharedlist::SampleTexts[0].size(), 10u);
    ASSERT_EQ(sharedlist::SampleTexts[2].size(), 4u);
    TEvent written;
    TEvent release;
    TChildProcess writer({"write-list", Name, written.Name(), release.Name()});
    ASSERT_TRUE(writer.WaitFor(written)) << "exit code " << writer.Wait().value_or(0);

    const TSharedMemory reader = TSharedMemory::OpenReadOnly(Name);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.Writable());
    // A handle opened for reading must refuse a view for writing.
    EXPECT_FALSE(reader.MapView(BlockSize, Write));
    const auto view = reader.MapView(BlockSize, Read);
    ASSERT_TRUE(view);
    EXPECT_EQ(Bytes(view), DocumentedBlock());

    const std::span<const std::byte> bytes(view.Data(), view.Size());
    const tremlark::TMMF_FAT fat = tremlark::mmf_layout::ReadFat(bytes);
    EXPECT_EQ(tremlark::mmf_layout::CountOf(fat), 2);
    EXPECT_EQ(tremlark::mmf_layout::TextAt(fat, 0, bytes), sharedlist::SampleTexts[0]);
    // The second entry is the third sample: the empty text between them was refused and took no
    // entry.
    EXPECT_EQ(tremlark::mmf_layout::TextAt(fat, 1, bytes), sharedlist::SampleTexts[2]);

    release.Set();
    EXPECT_EQ(writer.Wait(), helper::Done);
    // The reader's handle keeps the block after the writer has gone.
    EXPECT_EQ(Bytes(view), DocumentedBlock());
}

TEST_F(Win32SharedList, SameBytesAsThePosixWriter)
{
    // scripts/test-windows writes this dump with the list's writing side on Linux.
    const char* const dumpPath = std::getenv("WRENPOST_POSIX_LIST_DUMP");
    // A missing dump fails the test instead of skipping it, so the comparison cannot drop out
    // unnoticed.
    ASSERT_NE(dumpPath, nullptr) << "WRENPOST_POSIX_LIST_DUMP is not set; run scripts/test-windows";
    std::ifstream dump(dumpPath, std::ios::binary);
    ASSERT_TRUE(dump) << "cannot read " << dumpPath;
    // The braces matter: with parentheses this line could be read as the declaration of a
    // function.
    const std::string posixBlock{std::istreambuf_iterator<char>(dump), std::istreambuf_iterator<char>()};
    ASSERT_EQ(posixBlock.size(), BlockSize);

    TEvent written;
    TEvent release;
    TChildProcess writer({"write-list", Name, written.Name(), release.Name()});
    ASSERT_TRUE(writer.WaitFor(written));
    // The handle is a temporary that closes at the end of this statement; the view alone keeps the
    // block mapped.
    const auto view = TSharedMemory::OpenReadOnly(Name).MapView(BlockSize, Read);
    ASSERT_TRUE(view);
    const std::string win32Block = Bytes(view);
    release.Set();
    EXPECT_EQ(writer.Wait(), helper::Done);

    // std::mismatch walks the second range for the length of the first, so the sizes must be equal
    // before it runs.
    ASSERT_EQ(win32Block.size(), posixBlock.size());
    const auto differ = std::mismatch(win32Block.begin(), win32Block.end(), posixBlock.begin());
    EXPECT_EQ(differ.first, win32Block.end()) << "first difference at byte " << (differ.first - win32Block.begin());
}

TEST_F(Win32SharedList, ReaderNeverCreatesTheBlockWhichGoesWithItsLastHandle)
{
    // Opened before there is a writer and kept, to show below that it does not pick the block up
    // later.
    const TSharedMemory early = TSharedMemory::OpenReadOnly(Name);
    EXPECT_FALSE(early.IsOpen());
    EXPECT_EQ(early.Refusal(), "no such block"); // what the reader's error line says

    TEvent written;
    TEvent release;
    {
        TChildProcess writer({"write-list", Name, written.Name(), release.Name()});
        ASSERT_TRUE(writer.WaitFor(written));
        EXPECT_FALSE(early.MapView(BlockSize, Read)) << "a reader that came too early stays without a block";
        // This handle closes at the end of the statement, so by the end of the scope only the
        // writer's handles have kept the block.
        EXPECT_TRUE(TSharedMemory::OpenReadOnly(Name).IsOpen());
        release.Set();
        EXPECT_EQ(writer.Wait(), helper::Done);
    }
    // Unlike POSIX shared memory, the mapping is gone with the last handle: a receiver that ends
    // takes its block with it.
    EXPECT_FALSE(TSharedMemory::OpenReadOnly(Name).IsOpen());
}

TEST_F(Win32SharedList, SecondWriterGetsTheSameBlockWithItsContents)
{
    const TSharedMemory first = TSharedMemory::CreateForWriting(Name, BlockSize);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_TRUE(first.Writable());
    {
        const auto view = first.MapView(BlockSize, Write);
        ASSERT_TRUE(view);
        // Five bytes take in the closing zero, which becomes the last byte of the block, so the
        // string comparison below ends inside it.
        std::memcpy(view.Data() + BlockSize - 5, "tail", 5);
    }
    // `first` is still open, so the name leads to the existing block, and creating it again must
    // not clear it.
    const TSharedMemory second = TSharedMemory::CreateForWriting(Name, BlockSize);
    const auto view = second.MapView(BlockSize, Read);
    ASSERT_TRUE(view);
    EXPECT_STREQ(reinterpret_cast<const char*>(view.Data() + BlockSize - 5), "tail");
}

TEST_F(Win32SharedList, ViewLongerThanTheBlockIsRefused)
{
    // `small` stays open to the end, so the reader's refusal below comes from the size, not from a
    // missing block.
    const TSharedMemory small = TSharedMemory::CreateForWriting(Name, 100);
    ASSERT_TRUE(small.IsOpen());
    EXPECT_TRUE(small.MapView(100, Write));
    EXPECT_FALSE(small.MapView(BlockSize, Write));
    EXPECT_FALSE(TSharedMemory::OpenReadOnly(Name).MapView(BlockSize, Read));
}

TEST_F(Win32SharedList, BadNamesGiveNoHandle)
{
    // A backslash names a namespace on Windows, and an unknown one is refused; names are UTF-8.
    for (const std::string& name : {std::string(), "NoSuchSpace\\" + Name, Name + "\xFF"}) {
        // The three names are empty, in an unknown namespace, and not UTF-8, as the byte FF never
        // occurs in UTF-8.
        EXPECT_FALSE(TSharedMemory::CreateForWriting(name, BlockSize).IsOpen()) << name;
        EXPECT_FALSE(TSharedMemory::OpenReadOnly(name).IsOpen()) << name;
    }
}

} // namespace

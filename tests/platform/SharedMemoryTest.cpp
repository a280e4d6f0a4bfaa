/*
 * Exercises named shared memory through its handles and the views mapped from them, using real
 * blocks under /dev/shm. A writer creates the block or joins an existing one, while a reader only
 * opens what is there. Failure shows as a handle that is not open or a view that tests false, not
 * as an exception. The name lives as long as the writer that created it, but a mapped view can
 * outlast both.
 */
#include "platform/SharedMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using platform::TSharedMemory;
constexpr auto Read = platform::TViewAccess::Read;
constexpr auto Write = platform::TViewAccess::Write;

constexpr std::size_t BlockSize = 32768;

// A block name of its own per test, removed again, so parallel runs never meet.
class SharedMemoryTest : public ::testing::Test
{
protected:
    // The name joins process id and test name, as in
    // "wrenpost-platform-1234-BadNamesGiveNoHandle". Removing it first clears a block that a
    // crashed run with the same process id may have left.
    SharedMemoryTest()
        : Name("wrenpost-platform-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        TSharedMemory::Remove(Name);
    }
    ~SharedMemoryTest() override { TSharedMemory::Remove(Name); }

    const std::string Name;
};

TEST_F(SharedMemoryTest, WriterCreatesAnOwnerOnlyBlockThatAReaderSees)
{
    TSharedMemory writer = TSharedMemory::CreateForWriting(Name, BlockSize);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Writable());

    struct stat info = {};
    ASSERT_EQ(stat(("/dev/shm/" + Name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), BlockSize);

    {
        auto view = writer.MapView(BlockSize, Write);
        ASSERT_TRUE(view);
        // Five bytes include the terminating zero, so they fill offsets 32763 to 32767, the very
        // end of the block. Reading them back shows that the full length is shared.
        std::memcpy(view.Data() + BlockSize - 5, "tail", 5);
    }

    TSharedMemory reader = TSharedMemory::OpenReadOnly(Name);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(reader.Writable());
    EXPECT_FALSE(reader.MapView(BlockSize, Write));
    auto view = reader.MapView(BlockSize, Read);
    ASSERT_TRUE(view);
    EXPECT_EQ(view.Size(), BlockSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(view.Data() + BlockSize - 5), "tail");
}

TEST_F(SharedMemoryTest, ReaderNeverCreatesTheBlock)
{
    TSharedMemory reader = TSharedMemory::OpenReadOnly(Name);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.MapView(BlockSize, Read));
    struct stat info = {};
    EXPECT_NE(stat(("/dev/shm/" + Name).c_str(), &info), 0);

    // A writer that comes later makes a new block; the early reader keeps having none.
    TSharedMemory writer = TSharedMemory::CreateForWriting(Name, BlockSize);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_FALSE(reader.MapView(BlockSize, Read));
}

TEST_F(SharedMemoryTest, SecondWriterGetsTheSameBlockWithItsContents)
{
    TSharedMemory first = TSharedMemory::CreateForWriting(Name, BlockSize);
    // The view is a temporary and is unmapped at the end of this statement; the bytes stay in the
    // block.
    std::memcpy(first.MapView(BlockSize, Write).Data() + 100, "kept", 5);

    TSharedMemory second = TSharedMemory::CreateForWriting(Name, BlockSize);
    auto view = second.MapView(BlockSize, Write);
    ASSERT_TRUE(view);
    EXPECT_STREQ(reinterpret_cast<const char*>(view.Data() + 100), "kept");
}

// As the system drops a mapping with its last handle: nothing is left behind once the writer
// that made the block is gone, while a reader keeps what it mapped.
TEST_F(SharedMemoryTest, TheBlockGoesWithTheWriterThatMadeItNotWithOneThatJoinedIt)
{
    // Declared outside the inner scope so that handle and view outlive the writer.
    TSharedMemory reader;
    platform::TSharedMemoryView seen;
    {
        TSharedMemory maker = TSharedMemory::CreateForWriting(Name, BlockSize);
        std::memcpy(maker.MapView(BlockSize, Write).Data(), "kept", 5);
        TSharedMemory moved = std::move(maker);           // the name goes with the handle
        // This temporary joins the block and closes at the semicolon. It must not remove the name,
        // or the open on the next line would fail.
        TSharedMemory::CreateForWriting(Name, BlockSize); // joined and closed at once
        reader = TSharedMemory::OpenReadOnly(Name);
        ASSERT_TRUE(reader.IsOpen());
        seen = reader.MapView(BlockSize, Read);
    }
    struct stat info = {};
    EXPECT_NE(stat(("/dev/shm/" + Name).c_str(), &info), 0);
    EXPECT_FALSE(TSharedMemory::OpenReadOnly(Name).IsOpen());
    // Removing the name does not free the memory: the kernel keeps it while something still maps
    // it.
    ASSERT_TRUE(seen);
    EXPECT_STREQ(reinterpret_cast<const char*>(seen.Data()), "kept");
}

TEST_F(SharedMemoryTest, ViewLongerThanTheBlockIsRefused)
{
    TSharedMemory small = TSharedMemory::CreateForWriting(Name, 100);
    ASSERT_TRUE(small.IsOpen());
    EXPECT_TRUE(small.MapView(100, Write));
    // Touching pages past the end of the block would raise SIGBUS, so a length of 32768 on a
    // 100-byte block has to be refused when mapping.
    EXPECT_FALSE(small.MapView(BlockSize, Write));
    EXPECT_FALSE(TSharedMemory::OpenReadOnly(Name).MapView(BlockSize, Read));
}

TEST_F(SharedMemoryTest, BadNamesGiveNoHandle)
{
    // An empty name, one with a slash, and one longer than the 255 characters a file name may
    // have.
    for (const std::string& name : {std::string(), std::string("a/b"), std::string(300, 'x')}) {
        EXPECT_FALSE(TSharedMemory::CreateForWriting(name, BlockSize).IsOpen()) << name;
        EXPECT_FALSE(TSharedMemory::OpenReadOnly(name).IsOpen()) << name;
    }
}

TEST_F(SharedMemoryTest, MovedViewUnmapsOnce)
{
    TSharedMemory writer = TSharedMemory::CreateForWriting(Name, BlockSize);
    auto view = writer.MapView(BlockSize, Write);
    ASSERT_TRUE(view);
    platform::TSharedMemoryView moved = std::move(view);
    // The moved-from view must be empty, or both destructors would unmap the same address.
    EXPECT_FALSE(view);
    ASSERT_TRUE(moved);
    moved.Data()[0] = std::byte{7};
    EXPECT_EQ(TSharedMemory::OpenReadOnly(Name).MapView(1, Read).Data()[0], std::byte{7});
}

} // namespace

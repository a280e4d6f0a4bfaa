#include "SharedMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using platform::SharedMemory;
constexpr auto Read = platform::ViewAccess::Read;
constexpr auto Write = platform::ViewAccess::Write;

constexpr std::size_t BlockSize = 32768;

// A block name of its own per test, removed again, so parallel runs never meet.
class SharedMemoryTest : public ::testing::Test
{
protected:
    SharedMemoryTest()
        : Name("wrenpost-platform-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        SharedMemory::Remove(Name);
    }
    ~SharedMemoryTest() override { SharedMemory::Remove(Name); }

    const std::string Name;
};

TEST_F(SharedMemoryTest, WriterCreatesAnOwnerOnlyBlockThatAReaderSees)
{
    SharedMemory writer = SharedMemory::CreateForWriting(Name, BlockSize);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_TRUE(writer.Writable());

    struct stat info = {};
    ASSERT_EQ(stat(("/dev/shm/" + Name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), BlockSize);

    {
        auto view = writer.MapView(BlockSize, Write);
        ASSERT_TRUE(view);
        std::memcpy(view.Data() + BlockSize - 5, "tail", 5);
    }

    SharedMemory reader = SharedMemory::OpenReadOnly(Name);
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
    SharedMemory reader = SharedMemory::OpenReadOnly(Name);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.MapView(BlockSize, Read));
    struct stat info = {};
    EXPECT_NE(stat(("/dev/shm/" + Name).c_str(), &info), 0);

    // A writer that comes later makes a new block; the early reader keeps having none.
    SharedMemory writer = SharedMemory::CreateForWriting(Name, BlockSize);
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_FALSE(reader.MapView(BlockSize, Read));
}

TEST_F(SharedMemoryTest, SecondWriterGetsTheSameBlockWithItsContents)
{
    SharedMemory first = SharedMemory::CreateForWriting(Name, BlockSize);
    std::memcpy(first.MapView(BlockSize, Write).Data() + 100, "kept", 5);

    SharedMemory second = SharedMemory::CreateForWriting(Name, BlockSize);
    auto view = second.MapView(BlockSize, Write);
    ASSERT_TRUE(view);
    EXPECT_STREQ(reinterpret_cast<const char*>(view.Data() + 100), "kept");
}

TEST_F(SharedMemoryTest, ViewLongerThanTheBlockIsRefused)
{
    SharedMemory small = SharedMemory::CreateForWriting(Name, 100);
    ASSERT_TRUE(small.IsOpen());
    EXPECT_TRUE(small.MapView(100, Write));
    EXPECT_FALSE(small.MapView(BlockSize, Write));
    EXPECT_FALSE(SharedMemory::OpenReadOnly(Name).MapView(BlockSize, Read));
}

TEST_F(SharedMemoryTest, BadNamesGiveNoHandle)
{
    for (const std::string& name : {std::string(), std::string("a/b"), std::string(300, 'x')}) {
        EXPECT_FALSE(SharedMemory::CreateForWriting(name, BlockSize).IsOpen()) << name;
        EXPECT_FALSE(SharedMemory::OpenReadOnly(name).IsOpen()) << name;
    }
}

TEST_F(SharedMemoryTest, MovedViewUnmapsOnce)
{
    SharedMemory writer = SharedMemory::CreateForWriting(Name, BlockSize);
    auto view = writer.MapView(BlockSize, Write);
    ASSERT_TRUE(view);
    platform::SharedMemoryView moved = std::move(view);
    EXPECT_FALSE(view);
    ASSERT_TRUE(moved);
    moved.Data()[0] = std::byte{7};
    EXPECT_EQ(SharedMemory::OpenReadOnly(Name).MapView(1, Read).Data()[0], std::byte{7});
}

} // namespace

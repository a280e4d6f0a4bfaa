#include "EndsWithTest.h"
#include "ShmTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>

namespace {

using shmtest::NamedList;

// One byte through a pipe: the only way the two processes pace each other.
class Signal
{
public:
    Signal()
    {
        if (pipe(FEnds.data()) != 0)
            ADD_FAILURE() << "no pipe";
    }
    ~Signal()
    {
        ::close(FEnds[0]);
        ::close(FEnds[1]);
    }
    void Raise() { (void)!write(FEnds[1], "x", 1); }
    bool Wait()
    {
        char c = 0;
        return read(FEnds[0], &c, 1) == 1;
    }

private:
    std::array<int, 2> FEnds{-1, -1};
};

class TwoProcessTest : public shmtest::ShmTest
{
};

TEST_F(TwoProcessTest, ChildWritesAndThisProcessReads)
{
    Signal written;
    Signal read;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testsupport::EndThisChildWithItsParent();
        // No test assertions here: the child reports through its exit code alone.
        int status = 0;
        {
            NamedList writer(true, Name);
            status |= writer.Add(QStringLiteral("0,1,01,20240301090500")) ? 0 : 1;
            written.Raise();
            read.Wait();
            status |= writer.Add(QStringLiteral("5,強震モニタ,東京都")) ? 0 : 2;
            status |= writer.Add(QStringLiteral("third")) ? 0 : 4;
            written.Raise();
            read.Wait();
            writer.Clear();
            written.Raise();
            read.Wait();
        }
        _exit(status);
    }

    ASSERT_TRUE(written.Wait());
    NamedList reader(false, Name);
    EXPECT_EQ(reader.Count(), 1);
    EXPECT_EQ(reader.GetString(0), QStringLiteral("0,1,01,20240301090500"));
    read.Raise();

    ASSERT_TRUE(written.Wait());
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(reader.GetString(1), QStringLiteral("5,強震モニタ,東京都"));
    EXPECT_EQ(reader.GetString(2), QStringLiteral("third"));
    read.Raise();

    ASSERT_TRUE(written.Wait());
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.GetString(0), QString());
    read.Raise();

    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // The writer took the block's name with it, as the last handle on Windows would; the reader
    // still reads what it has mapped.
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_TRUE(BlockBytes().isEmpty());
}

} // namespace

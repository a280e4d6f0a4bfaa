#include "EndsWithTest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Gone, or a zombie no one has reaped yet: either way it runs no more.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    return !(stat >> pidText >> name >> state) || state == "Z" || state == "X";
}

// A test process that dies without its tear-down takes the program it started with it.
TEST(ChildEndsWithTest, AProgramEndsWhenTheProcessThatStartedItIsKilled)
{
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // The stand-in for a test process: it starts a program, says which, and waits to be killed.
        const pid_t program = fork();
        if (program == 0) {
            testsupport::EndThisChildWithItsParent();
            for (;;)
                pause();
        }
        (void)!write(pipeEnds[1], &program, sizeof program);
        for (;;)
            pause();
    }
    close(pipeEnds[1]);
    pid_t program = 0;
    ASSERT_EQ(read(pipeEnds[0], &program, sizeof program), static_cast<ssize_t>(sizeof program));
    close(pipeEnds[0]);
    ASSERT_GT(program, 0);
    EXPECT_FALSE(Ended(program));

    kill(test, SIGKILL);
    waitpid(test, nullptr, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Ended(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Ended(program));
    if (!Ended(program))
        kill(program, SIGKILL);
}

} // namespace

/*
 * Prepares the folders and credentials for a Tremlark process, starts it and waits for its end.
 * MakeScratchTree comes first, as it sets the environment that StartTremlark passes on; each
 * started process needs one AwaitEnd.
 */
#include "TremlarkProcess.h"

#include "EmulatorAuthorization.h"
#include "platform/ProtectedTextFile.h"
#include "quake/link/ProgramNames.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <thread>

extern char** environ;

namespace latencybench {

std::optional<TScratchTree> MakeScratchTree()
{
    // A writable array, because mkdtemp replaces the X's in place and the result becomes Root.
    char pattern[] = "/tmp/wrenpost-latency-XXXXXX";
    if (!mkdtemp(pattern))
        return std::nullopt;
    TScratchTree tree;
    tree.Root = pattern;
    tree.App = tree.Root / "app";
    tree.Run = tree.Root / "run";
    std::filesystem::create_directories(tree.App);
    std::filesystem::create_directories(tree.Root / "home");
    std::filesystem::create_directory(tree.Run);
    std::filesystem::permissions(tree.Run, std::filesystem::perms::owner_all);
    setenv("HOME", (tree.Root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (tree.Root / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", tree.Run.c_str(), 1);
    // Lets Qt run without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A block of the bench's own: a receiver running on this machine keeps its own.
    setenv(tremlark::SharedBlockVariable, ("tremlark-bench-" + std::to_string(getpid())).c_str(), 1);
    return tree;
}

bool AuthorizeInto(emulator::TEmulator& server, const emulator::TOAuthSettings& app,
                   const std::filesystem::path& folder)
{
    wrenpost::TWrenpost2 client;
    if (!testsupport::AuthorizeBoth(client, server, app))
        return false;
    platform::WriteProtectedText(folder / "v1_Tokens.json", client.v1_Tokens());
    platform::WriteProtectedText(folder / "v2_Tokens.json", client.v2_Tokens());
    return true;
}

pid_t StartTremlark(const TScratchTree& tree)
{
    const std::filesystem::path link = tree.App / "Tremlark";
    std::error_code ignored;
    // The tree serves several starts, so the link is made only at the first.
    if (!std::filesystem::is_symlink(link, ignored))
        std::filesystem::create_symlink(TREMLARK_EXE, link);
    // A socket left by an earlier run would pass for this one's.
    std::filesystem::remove(tree.Run / "TremlarkForSeismoor", ignored);
    const std::string program = link.string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t tremlark = 0;
    // posix_spawn returns an error number rather than -1, so anything but 0 is a failure.
    if (posix_spawn(&tremlark, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        return 0;
    // 100 tries of 100 ms; the process id is returned even if the socket has not appeared by then.
    for (int i = 0; i < 100 && !std::filesystem::exists(tree.Run / "TremlarkForSeismoor"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return tremlark;
}

void AwaitEnd(pid_t tremlark, int seconds)
{
    int status = 0;
    for (int i = 0; i < seconds * 20; ++i) {
        // 0 means still running; both its end and an error stop the wait. For 15 s this is asked
        // 300 times.
        if (waitpid(tremlark, &status, WNOHANG) != 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(tremlark, SIGKILL);
    // Collects the killed process, so that no zombie remains.
    waitpid(tremlark, &status, 0);
}

} // namespace latencybench

// Every test executable runs inside a private folder tree, so nothing a test writes
// (key files, logs, token documents, sockets) lands outside it.
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unistd.h>

namespace testsupport {
namespace {
std::filesystem::path g_root;
}

const std::filesystem::path& TestRoot()
{
    return g_root;
}

namespace {

class PrivateTreeEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/wrenpost-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make the test root");
        g_root = pattern;
        for (const char* sub : {"home", "data", "config", "cache", "run", "work"})
            std::filesystem::create_directory(g_root / sub);
        std::filesystem::permissions(g_root / "run", std::filesystem::perms::owner_all);
        setenv("HOME", (g_root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (g_root / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (g_root / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (g_root / "run").c_str(), 1);
        // The earthquake program's shared block: one of this run's own, never a real receiver's.
        setenv("TREMLARK_SHARED_BLOCK", ("tremlark-test-" + std::to_string(getpid())).c_str(), 1);
        std::filesystem::current_path(g_root / "work");
    }

    void TearDown() override
    {
        std::filesystem::current_path("/");
        std::error_code ignored;
        std::filesystem::remove_all(g_root, ignored);
    }
};

} // namespace
} // namespace testsupport

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new testsupport::PrivateTreeEnvironment);
    return RUN_ALL_TESTS();
}

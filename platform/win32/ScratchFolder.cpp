#include "platform/ScratchFolder.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <system_error>

namespace platform {

TScratchFolder::TScratchFolder(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // The temporary folder is the user's own; a name that exists already is someone else's, so the
    // next number is tried.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        if (std::filesystem::create_directory(candidate)) {
            FPath = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

TScratchFolder::~TScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

} // namespace platform

/*
 * Makes a folder whose name joins process id and counter, so parallel processes and several
 * objects in one test don't collide.
 */
#include "ScratchFolder.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <system_error>

namespace wintest {

ScratchFolder::ScratchFolder()
{
    static std::atomic<int> counter{0};
    FPath = std::filesystem::temp_directory_path() /
            ("wrenpost-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(FPath);
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

} // namespace wintest

#pragma once

// A scratch folder for one fuzzing process, removed when the process ends normally (a fuzzer
// that runs out of time exits through exit(), which runs static destructors).

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <stdlib.h>

namespace testsupport {

class FuzzScratch
{
public:
    FuzzScratch(const std::filesystem::path& base, const char* prefix)
    {
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        FPath = pattern;
    }
    ~FuzzScratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FPath, ignored);
    }
    FuzzScratch(const FuzzScratch&) = delete;
    FuzzScratch& operator=(const FuzzScratch&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

} // namespace testsupport

#include "TempFolder.h"

#include <stdexcept>
#include <string>
#include <system_error>

namespace testsupport {

TempFolder::TempFolder()
{
    std::string pattern = (TestRoot() / "tmp-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed for " + pattern);
    FPath = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}

} // namespace testsupport

#pragma once

#include <filesystem>

namespace testsupport {

// A fresh folder under the test process's private root, removed when the object goes.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

// The private root made at start: HOME, XDG_* and the working folder all point into it.
const std::filesystem::path& TestRoot();

} // namespace testsupport

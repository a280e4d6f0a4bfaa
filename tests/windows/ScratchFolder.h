#pragma once

#include <filesystem>

namespace wintest {

// A fresh folder under the system's temporary folder, removed when the object goes.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

} // namespace wintest

#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A fresh folder only the current user can use, under the system's temporary folder, named
// PREFIX-... and removed with its content when the object goes. Throws std::runtime_error.
class TScratchFolder
{
public:
    explicit TScratchFolder(const std::string& prefix);
    ~TScratchFolder();
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return FPath / name; }

private:
    std::filesystem::path FPath;
};

} // namespace platform

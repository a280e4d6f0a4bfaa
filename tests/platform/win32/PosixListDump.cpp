// Appends the sample texts through the list's writing side on this system and writes the whole
// block to a file, so the Windows tests can compare it with the bytes the Win32 side leaves.
#include "SharedListSample.h"
#include "quake/MemoryMappedFileUnit.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

class DumpList : public tremlark::TMMFileStringList
{
public:
    explicit DumpList(const std::string& name) : TMMFileStringList(true, QString::fromStdString(name)) {}
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DUMP-FILE\n", argv[0]);
        return 2;
    }
    const std::string name = "wrenpost-list-dump-" + std::to_string(getpid());
    platform::TSharedMemory::Remove(name);
    bool written = false;
    {
        DumpList writer(name);
        for (const std::u16string_view text : sharedlist::SampleTexts)
            writer.Add(QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
        const auto block = platform::TSharedMemory::OpenReadOnly(name);
        const auto view = block.MapView(tremlark::MMFileSize, platform::TViewAccess::Read);
        if (view) {
            std::ofstream out(argv[1], std::ios::binary);
            out.write(reinterpret_cast<const char*>(view.Data()), static_cast<std::streamsize>(view.Size()));
            written = static_cast<bool>(out.flush());
        }
    }
    platform::TSharedMemory::Remove(name);
    if (!written) {
        std::fprintf(stderr, "cannot dump the block to %s\n", argv[1]);
        return 1;
    }
    return 0;
}

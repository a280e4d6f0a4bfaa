#include "ProtectedTextFile.h"

#include "DataProtection.h"
#include "PrivateFile.h"

namespace platform {

namespace {
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
}

std::optional<std::string> ReadProtectedText(const std::filesystem::path& path)
{
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    std::string text = UnprotectData(*bytes).value_or(std::move(*bytes));
    if (text.compare(0, kUtf8Bom.size(), kUtf8Bom) == 0)
        text.erase(0, kUtf8Bom.size());
    return text;
}

void WriteProtectedText(const std::filesystem::path& path, const std::string& text)
{
    WritePrivateFile(path, ProtectData(std::string(kUtf8Bom) + text));
}

} // namespace platform

#include "platform/ProtectedTextFile.h"

#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"

namespace platform {

namespace {
constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
}

std::optional<std::string> ReadProtectedText(const std::filesystem::path& path)
{
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
        return std::nullopt;
    std::string text = UnprotectData(*bytes).value_or(std::move(*bytes));
    if (text.compare(0, Utf8Bom.size(), Utf8Bom) == 0)
        text.erase(0, Utf8Bom.size());
    return text;
}

void WriteProtectedText(const std::filesystem::path& path, const std::string& text)
{
    WritePrivateFile(path, ProtectData(std::string(Utf8Bom) + text));
}

} // namespace platform

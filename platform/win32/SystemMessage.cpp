#include "SystemMessage.h"

#include "WideText.h"

#include <windows.h>

#include <string_view>

namespace platform {
namespace {

// Frees a buffer that FormatMessageW allocated.
struct TLocalText
{
    wchar_t* Text = nullptr;
    ~TLocalText()
    {
        if (Text)
            LocalFree(Text);
    }
};

} // namespace

std::string SystemMessage(unsigned long error)
{
    const std::string code = "(error " + std::to_string(error) + ")";
    TLocalText buffer;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer.Text), 0, nullptr);
    if (length == 0 || !buffer.Text)
        return code;
    std::wstring_view text(buffer.Text, length);
    // The system ends its texts with a line break, which does not belong in a log line.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
        text.remove_suffix(1);
    return ToUtf8(text) + " " + code;
}

} // namespace platform

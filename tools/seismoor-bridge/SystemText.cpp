/*
 * Asks Windows for an error's message and appends the number, so the result says something even
 * when the system has no text.
 */
#include "SystemText.h"

#include <windows.h>

namespace seismoorbridge {

std::string SystemText(unsigned long error)
{
    const std::string code = "(error " + std::to_string(error) + ")";
    wchar_t* buffer = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text(buffer ? buffer : L"", buffer ? length : 0);
    if (buffer)
        LocalFree(buffer);
    // System messages usually end in a full stop and a line break, which would split the log line
    // before the code.
    while (!text.empty() &&
           (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    if (text.empty())
        return code;
    // The first call measures, the second fills; with an explicit length no terminating null is
    // counted.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr,
                            nullptr);
    return utf8 + " " + code;
}

} // namespace seismoorbridge

/*
 * Converts text between UTF-8 and UTF-16 in two passes: the first call, given no buffer, returns
 * the length needed, and the second fills a string of exactly that size. Empty text returns early,
 * because the system functions treat a length of zero as an error.
 */
#include "WideText.h"

#include <windows.h>

#include <climits>
#include <stdexcept>

namespace platform {

std::wstring ToWide(const std::string& text)
{
    if (text.empty())
        return {};
    // The system functions take the length as an int, so a longer text would be cut or turn
    // negative in the cast.
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long for UTF-16 conversion");
    const int length = static_cast<int>(text.size());
    // Passing the length explicitly keeps embedded nulls and leaves the terminator out of the
    // count.
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (needed <= 0)
        throw std::runtime_error("text is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), needed);
    return wide;
}

std::string ToUtf8(std::wstring_view text)
{
    if (text.empty())
        return {};
    if (text.size() > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long for UTF-8 conversion");
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        throw std::runtime_error("text cannot be converted to UTF-8");
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

} // namespace platform

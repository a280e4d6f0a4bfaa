#include "platform/CodePage.h"

#include "WideText.h"

#include <windows.h>

#include <charconv>
#include <climits>
#include <stdexcept>

namespace platform {
namespace {

const char* const ReplacementCharacter = "\xEF\xBF\xBD";

// "CP932" gives 932; any other form, or a code page this system does not have, gives nothing.
std::optional<UINT> CodePageNumber(const std::string& name)
{
    if (name.size() < 3 || (name[0] != 'C' && name[0] != 'c') || (name[1] != 'P' && name[1] != 'p'))
        return std::nullopt;
    unsigned number = 0;
    const char* const end = name.data() + name.size();
    const auto [stop, error] = std::from_chars(name.data() + 2, end, number);
    if (error != std::errc() || stop != end || number > 0xFFFF)
        return std::nullopt;
    // 0 to 3 are stand-ins for the current thread's or system's code pages, not code pages of their own.
    if (number <= CP_THREAD_ACP || !IsValidCodePage(number))
        return std::nullopt;
    return number;
}

int CheckedLength(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX))
        throw std::length_error("text too long for a code page conversion");
    return static_cast<int>(size);
}

// Converts all of `bytes` into `wide`; answers 0, or the system's error code.
DWORD ToWideIn(UINT codePage, DWORD flags, std::string_view bytes, std::wstring& wide)
{
    wide.clear();
    if (bytes.empty())
        return 0;
    const int length = CheckedLength(bytes.size());
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (needed <= 0)
        return GetLastError();
    wide.resize(static_cast<std::size_t>(needed));
    if (MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), needed) != needed) {
        wide.clear();
        return GetLastError();
    }
    return 0;
}

// The system does not say where a conversion failed, so each character is taken on its own: the
// shortest run of bytes that converts, or else one byte marked with U+FFFD.
std::wstring DecodeReplacing(UINT codePage, std::string_view bytes)
{
    CPINFO info{};
    const std::size_t longest = GetCPInfo(codePage, &info) && info.MaxCharSize > 0 ? info.MaxCharSize : 4;
    std::wstring wide;
    std::wstring piece;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t taken = 0;
        for (std::size_t n = 1; n <= longest && at + n <= bytes.size(); ++n) {
            if (ToWideIn(codePage, MB_ERR_INVALID_CHARS, bytes.substr(at, n), piece) == 0) {
                taken = n;
                break;
            }
        }
        if (taken == 0) {
            wide += L'\xFFFD';
            taken = 1;
        } else {
            wide += piece;
        }
        at += taken;
    }
    return wide;
}

std::optional<std::string> FromWideIn(UINT codePage, const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    const int length = CheckedLength(wide.size());
    BOOL usedDefault = FALSE;
    int needed =
        WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr, &usedDefault);
    if (needed > 0) {
        std::string bytes(static_cast<std::size_t>(needed), '\0');
        if (WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), length, bytes.data(), needed, nullptr,
                                &usedDefault) != needed ||
            usedDefault)
            return std::nullopt;
        return bytes;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_INVALID_FLAGS && error != ERROR_INVALID_PARAMETER)
        return std::nullopt;
    // UTF-8, UTF-7 and the stateful code pages take neither flag: a round trip tells whether
    // every character came through.
    needed = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return std::nullopt;
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), needed, nullptr, nullptr) != needed)
        return std::nullopt;
    std::wstring back;
    if (ToWideIn(codePage, 0, bytes, back) != 0 || back != wide)
        return std::nullopt;
    return bytes;
}

bool IsAscii(std::string_view text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

} // namespace

std::string AnsiCodePage()
{
    return "CP" + std::to_string(GetACP());
}

TCodePage::TCodePage(std::string name) : FName(std::move(name))
{}

std::string TCodePage::Decode(std::string_view bytes) const
{
    const std::optional<UINT> codePage = CodePageNumber(FName);
    if (!codePage) {
        std::string text;
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                text += c;
            else
                text += ReplacementCharacter;
        }
        return text;
    }
    std::wstring wide;
    DWORD error = ToWideIn(*codePage, MB_ERR_INVALID_CHARS, bytes, wide);
    // The stateful code pages cannot check their input; they convert as well as they can.
    if (error == ERROR_INVALID_FLAGS)
        error = ToWideIn(*codePage, 0, bytes, wide);
    if (error != 0)
        wide = DecodeReplacing(*codePage, bytes);
    return ToUtf8(wide);
}

std::optional<std::string> TCodePage::Encode(std::string_view utf8) const
{
    const std::optional<UINT> codePage = CodePageNumber(FName);
    if (!codePage)
        return IsAscii(utf8) ? std::optional<std::string>(utf8) : std::nullopt;
    std::wstring wide;
    if (ToWideIn(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, wide) != 0)
        return std::nullopt;
    return FromWideIn(*codePage, wide);
}

} // namespace platform

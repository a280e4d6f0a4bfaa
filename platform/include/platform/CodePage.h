#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The name of the system's ANSI code page; on POSIX the character set of the locale that the
// environment chooses (LC_CTYPE).
std::string AnsiCodePage();

// Text in one legacy character set; the other side is always UTF-8.
class TCodePage
{
public:
    // An unknown name gives a code page that holds ASCII only.
    explicit TCodePage(std::string name);

    const std::string& Name() const { return FName; }
    // Bytes that are not valid in the code page become U+FFFD.
    std::string Decode(std::string_view bytes) const;
    // Nothing when a character has no form in the code page.
    std::optional<std::string> Encode(std::string_view utf8) const;

private:
    std::string FName;
};

} // namespace platform

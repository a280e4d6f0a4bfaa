#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>

namespace platform {
namespace {

const char* const ReplacementCharacter = "\xEF\xBF\xBD";

// One iconv conversion descriptor, closed when it goes.
class TConverter
{
public:
    TConverter(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
    ~TConverter()
    {
        if (Valid())
            iconv_close(FHandle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool Valid() const { return FHandle != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }
    iconv_t Get() const { return FHandle; }

private:
    iconv_t FHandle;
};

// Converts all of `input`. A sequence iconv rejects ends the conversion, or with `replace` is
// skipped one byte at a time and marked with U+FFFD.
std::optional<std::string> Convert(const TConverter& converter, std::string_view input, bool replace)
{
    std::string output;
    char buffer[1024];
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    for (;;) {
        char* out = buffer;
        size_t outLeft = sizeof(buffer);
        const bool flushing = inLeft == 0;
        // With no input left, iconv writes what ends a shift state.
        const size_t result = flushing ? iconv(converter.Get(), nullptr, nullptr, &out, &outLeft)
                                       : iconv(converter.Get(), &in, &inLeft, &out, &outLeft);
        output.append(buffer, static_cast<std::size_t>(out - buffer));
        if (result != static_cast<size_t>(-1)) {
            if (flushing)
                return output;
            continue;
        }
        if (errno == E2BIG)
            continue;
        if (!replace || flushing)
            return std::nullopt;
        // EILSEQ, or EINVAL for a sequence cut short at the end.
        output.append(ReplacementCharacter);
        ++in;
        --inLeft;
        iconv(converter.Get(), nullptr, nullptr, nullptr, nullptr);
    }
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
    // A locale object of its own rather than setlocale(): the process-wide locale stays as it is.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return "ANSI_X3.4-1968";
    std::string name = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return name;
}

TCodePage::TCodePage(std::string name) : FName(std::move(name))
{}

std::string TCodePage::Decode(std::string_view bytes) const
{
    const TConverter converter("UTF-8", FName);
    if (!converter.Valid()) {
        std::string text;
        for (const char c : bytes) {
            if (static_cast<unsigned char>(c) < 0x80)
                text += c;
            else
                text += ReplacementCharacter;
        }
        return text;
    }
    return Convert(converter, bytes, true).value_or(std::string());
}

std::optional<std::string> TCodePage::Encode(std::string_view utf8) const
{
    const TConverter converter(FName, "UTF-8");
    if (!converter.Valid())
        return IsAscii(utf8) ? std::optional<std::string>(utf8) : std::nullopt;
    return Convert(converter, utf8, false);
}

} // namespace platform

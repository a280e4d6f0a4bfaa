#include "platform/CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace platform {
namespace {

const char* const ReplacementCharacter = "\xEF\xBF\xBD";

// This thread's iconv descriptors by (to, from): opening one loads conversion tables, which
// costs far more than converting a settings line. Closed when the thread ends.
class TConverterCache
{
public:
    ~TConverterCache()
    {
        for (const auto& [names, handle] : FHandles)
            if (handle != Invalid())
                iconv_close(handle);
    }
    iconv_t Get(const std::string& to, const std::string& from)
    {
        auto [at, added] = FHandles.try_emplace({to, from}, Invalid());
        if (added)
            at->second = iconv_open(to.c_str(), from.c_str());
        return at->second;
    }
    static iconv_t Invalid() { return reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> FHandles;
};

// One conversion, on this thread's descriptor for the pair, from its initial state.
class TConverter
{
public:
    TConverter(const std::string& to, const std::string& from)
    {
        thread_local TConverterCache cache;
        FHandle = cache.Get(to, from);
        if (Valid())
            iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;

    bool Valid() const { return FHandle != TConverterCache::Invalid(); }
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

// Windows' Shift_JIS is code page 932, which reads 0x5C and 0x7E as ASCII backslash and tilde;
// the strict standard reads a yen sign and an overline, so a "~" written back would come back
// as another character.
std::string WindowsNamed(std::string name)
{
    std::string upper;
    for (const char c : name)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (const char* alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS"})
        if (upper == alias)
            return "CP932";
    return name;
}

} // namespace

std::string AnsiCodePage()
{
    // Loading a locale costs more than reading a settings file: ask again only when the
    // variables that choose it have changed.
    std::string key;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
        const char* value = std::getenv(variable);
        key += (value ? value : "") + std::string(1, '\0');
    }
    static std::mutex lock;
    static std::string keptKey, keptName;
    std::lock_guard guard(lock);
    if (!keptName.empty() && key == keptKey)
        return keptName;
    // A locale object of its own rather than setlocale(): the process-wide locale stays as it is.
    locale_t locale = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (!locale)
        return "ANSI_X3.4-1968";
    keptName = nl_langinfo_l(CODESET, locale);
    keptKey = key;
    freelocale(locale);
    return keptName;
}

TCodePage::TCodePage(std::string name) : FName(WindowsNamed(std::move(name)))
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

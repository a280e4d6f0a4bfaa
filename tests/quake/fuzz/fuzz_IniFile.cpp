// A settings file read as Tremlark reads its INI file. The first byte chooses the byte-order
// mark put before the rest (bits 0-1: none, UTF-8, UTF-16 LE, UTF-16 BE) and the code page of a
// file without one (bits 2-4); the rest is the file. Saved unchanged, the file must read to the
// same values and save again to the same bytes; a value written from the input reads back as
// written, after a save too, and leaves the other values as they were.
#include "FuzzScratch.h"
#include "quake/IniFile.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using tremlark::TIniFile;

namespace {

constexpr const char* Marks[] = {"", "\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
// Empty: the locale's code page. The last one is unknown, which leaves ASCII only.
constexpr const char* CodePages[] = {"", "SHIFT_JIS", "CP932", "EUC-JP", "UTF-8", "ISO-8859-1", "GB18030", "NO-SUCH"};

const std::pair<const char*, const char*> Probes[] = {
    {"MainForm", "Left"}, {"MainForm", "AccessToken"}, {"MainForm", "ConMagValue"},
    {"Contents", "Body"}, {"Contents", "EEWEnabled"},  {"Fuzz", "Value"},
};

// A scratch folder for this process, in memory where the system has one (saves are synced).
const std::filesystem::path& Scratch()
{
    static const testsupport::FuzzScratch folder(
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path(),
        "tremlark-ini-fuzz");
    return folder.Path();
}

QByteArray ReadBack(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        __builtin_trap();
    return file.readAll();
}

std::vector<QString> Probe(const TIniFile& ini)
{
    std::vector<QString> values;
    for (const auto& [section, key] : Probes) {
        values.push_back(ini.ReadString(section, key, QStringLiteral("<none>")));
        (void)ini.ReadInteger(section, key, 0);
        (void)ini.ReadBool(section, key, false);
    }
    return values;
}

QString Trimmed(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= u' ')
        ++start;
    while (end > start && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(start, end - start);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const QString codePage = QString::fromLatin1(CodePages[(data[0] >> 2) & 7]);
    const std::filesystem::path file = Scratch() / "Tremlark.ini";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << Marks[data[0] & 3] << rest;
    const QString path = QString::fromStdString(file.string());

    // Unchanged: saved, read again and saved again, nothing moves.
    TIniFile ini(path, codePage);
    const std::vector<QString> values = Probe(ini);
    if (!ini.UpdateFile())
        __builtin_trap();
    const QByteArray saved = ReadBack(path);
    {
        TIniFile again(path, codePage);
        if (Probe(again) != values || !again.UpdateFile() || ReadBack(path) != saved)
            __builtin_trap();
    }

    // A value taken from the input, as the settings dialog would write it.
    const QString value = QString::fromUtf8(rest.data(), qsizetype(std::min<std::size_t>(rest.size(), 200)));
    ini.WriteString(QStringLiteral("Fuzz"), QStringLiteral("Value"), value);
    if (ini.ReadString(QStringLiteral("Fuzz"), QStringLiteral("Value"), {}) != Trimmed(value))
        __builtin_trap();
    if (!ini.UpdateFile())
        __builtin_trap();
    TIniFile written(path, codePage);
    std::vector<QString> expected = values;
    expected.back() = Trimmed(value);
    if (Probe(written) != expected)
        __builtin_trap();
    return 0;
}

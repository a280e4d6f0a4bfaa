#include "quake/IniFile.h"

#include "IniEncoding.h"
#include "platform/CodePage.h"
#include "platform/PrivateFile.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tremlark {
namespace {

// Far beyond any real settings file; larger files are not loaded into memory.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

enum class TLineKind
{
    Other,
    Section,
    Key,
};

struct TIniLine
{
    TLineKind Kind = TLineKind::Other;
    QString Name;   // section or key, as spelt
    QString Value;  // everything after the first "=", blanks included
    QString Text;   // the whole line
    QByteArray Raw; // the stored bytes while the line is unchanged
    bool Changed = true;
};

struct TIniSection
{
    TIniLine Header;
    std::vector<TIniLine> Lines;
};

// Blanks as the INI format knows them: spaces, tabs and other control characters.
QString TrimBlanks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && text[start].unicode() <= u' ')
        ++start;
    while (end > start && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(start, end - start);
}

TIniLine ParseLine(const QString& text)
{
    TIniLine line;
    line.Text = text;
    const QString trimmed = TrimBlanks(text);
    if (trimmed.isEmpty() || trimmed.startsWith(u';'))
        return line;
    if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']')) {
        line.Kind = TLineKind::Section;
        line.Name = TrimBlanks(trimmed.mid(1, trimmed.size() - 2));
        return line;
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals >= 0) {
        const QString key = TrimBlanks(text.left(equals));
        if (!key.isEmpty()) {
            line.Kind = TLineKind::Key;
            line.Name = key;
            line.Value = text.mid(equals + 1);
        }
    }
    return line;
}

TIniLine MakeLine(TLineKind kind, const QString& name, const QString& value, const QString& text)
{
    TIniLine line;
    line.Kind = kind;
    line.Name = name;
    line.Value = value;
    line.Text = text;
    return line;
}

QString WithoutLineBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decimal, or hexadecimal after "0x" or "$" (a 32-bit pattern, so "$FFFFFFFF" is -1); a sign may lead.
std::optional<int> ParseInteger(const QString& text)
{
    qsizetype at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == u'-' || text[at] == u'+'))
        negative = text[at++] == u'-';
    int base = 10;
    if (text.mid(at, 2).compare(u"0x", Qt::CaseInsensitive) == 0) {
        base = 16;
        at += 2;
    } else if (at < text.size() && text[at] == u'$') {
        base = 16;
        at += 1;
    }
    if (at >= text.size())
        return std::nullopt;
    const uint64_t limit = base == 16 ? 0xFFFFFFFFu : uint64_t(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<uint64_t>(digit);
        if (value > limit)
            return std::nullopt;
    }
    if (base == 16) {
        const auto pattern = static_cast<int32_t>(static_cast<uint32_t>(value));
        return negative ? static_cast<int>(0u - static_cast<uint32_t>(pattern)) : pattern;
    }
    return negative ? static_cast<int>(-static_cast<int64_t>(value)) : static_cast<int>(value);
}

} // namespace

struct TIniFile::TImpl
{
    QString Path;
    platform::TCodePage CodePage;
    TIniEncoding Encoding = TIniEncoding::Ansi;
    std::vector<TIniLine> Preamble; // lines before the first section
    std::vector<TIniSection> Sections;
    bool ReadFailed = false;
    QString Error;

    explicit TImpl(const QString& path, const QString& codePage)
        : Path(path), CodePage(codePage.isEmpty() ? platform::AnsiCodePage() : codePage.toStdString())
    {}

    void Load();
    void Parse(const QByteArray& bytes);
    const TIniLine* FindKey(const QString& section, const QString& key) const { return FindKeyIn(*this, section, key); }
    TIniLine* FindKey(const QString& section, const QString& key) { return FindKeyIn(*this, section, key); }
    std::optional<QString> Value(const QString& section, const QString& key) const;
    std::optional<QByteArray> Encode(TIniEncoding encoding) const;
    void MarkWritten(TIniEncoding encoding);

    template <typename Visit> void ForEachLine(Visit visit) { VisitLines(*this, visit); }
    template <typename Visit> void ForEachLine(Visit visit) const { VisitLines(*this, visit); }

    // Every line in file order; `Self` is const or not, and so are the lines handed out.
    template <typename Self, typename Visit> static void VisitLines(Self& self, Visit& visit)
    {
        for (auto& line : self.Preamble)
            visit(line);
        for (auto& section : self.Sections) {
            visit(section.Header);
            for (auto& line : section.Lines)
                visit(line);
        }
    }
    template <typename Self>
    static auto FindKeyIn(Self& self, const QString& section, const QString& key)
        -> std::conditional_t<std::is_const_v<Self>, const TIniLine*, TIniLine*>
    {
        // A section that appears twice is read as one, the earlier key first.
        for (auto& candidate : self.Sections) {
            if (!SameName(candidate.Header.Name, section))
                continue;
            for (auto& line : candidate.Lines)
                if (line.Kind == TLineKind::Key && SameName(line.Name, key))
                    return &line;
        }
        return nullptr;
    }
};

void TIniFile::TImpl::Load()
{
    const QFileInfo info(Path);
    if (!info.exists())
        return;
    QFile file(Path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        ReadFailed = true;
        Error = QStringLiteral("cannot read %1: %2").arg(Path, info.isFile() ? file.errorString() : "not a file");
        return;
    }
    if (file.size() > MaxFileSize) {
        ReadFailed = true;
        Error = QStringLiteral("cannot read %1: larger than %2 bytes").arg(Path).arg(MaxFileSize);
        return;
    }
    // As much as the file holds, not the ceiling: a 16 MiB buffer for every few hundred bytes read
    // costs more than the reading. Read on until the end, in case the file grew since its size was taken.
    QByteArray bytes = file.read(file.size() + 1);
    while (!bytes.isEmpty() && bytes.size() <= MaxFileSize && !file.atEnd() && file.error() == QFileDevice::NoError) {
        const QByteArray more = file.read(std::min<qint64>(64 * 1024, MaxFileSize + 1 - bytes.size()));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxFileSize) {
        ReadFailed = true;
        Error = QStringLiteral("cannot read %1: %2").arg(Path, file.errorString());
        return;
    }
    Parse(bytes);
}

void TIniFile::TImpl::Parse(const QByteArray& bytes)
{
    const TDetectedEncoding detected = DetectEncoding(bytes);
    Encoding = detected.Encoding;
    for (const QByteArray& raw : SplitLines(bytes.mid(detected.MarkLength), Encoding)) {
        TIniLine line = ParseLine(DecodeLine(raw, Encoding, CodePage));
        line.Raw = raw;
        // A UTF-16 file cut short ends in half a unit; written back as it stands it would shift
        // every unit after it, so that line is written from its text instead.
        line.Changed = raw.size() % UnitSize(Encoding) != 0;
        if (line.Kind == TLineKind::Section)
            Sections.push_back(TIniSection{std::move(line), {}});
        else if (Sections.empty())
            Preamble.push_back(std::move(line));
        else
            Sections.back().Lines.push_back(std::move(line));
    }
}

std::optional<QString> TIniFile::TImpl::Value(const QString& section, const QString& key) const
{
    const TIniLine* line = FindKey(section, key);
    if (!line)
        return std::nullopt;
    return TrimBlanks(line->Value);
}

std::optional<QByteArray> TIniFile::TImpl::Encode(TIniEncoding encoding) const
{
    const std::optional<QByteArray> lineBreak = EncodeLine(QStringLiteral("\r\n"), encoding, CodePage);
    if (!lineBreak)
        return std::nullopt;
    QByteArray bytes = ByteOrderMark(encoding);
    bool complete = true;
    ForEachLine([&](const TIniLine& line) {
        if (!complete)
            return;
        if (!line.Changed && encoding == Encoding) {
            bytes += line.Raw;
        } else {
            const std::optional<QByteArray> encoded = EncodeLine(line.Text, encoding, CodePage);
            if (!encoded) {
                complete = false;
                return;
            }
            bytes += *encoded;
        }
        bytes += *lineBreak;
    });
    if (!complete)
        return std::nullopt;
    return bytes;
}

void TIniFile::TImpl::MarkWritten(TIniEncoding encoding)
{
    const bool reencoded = encoding != Encoding;
    Encoding = encoding;
    ForEachLine([&](TIniLine& line) {
        if (line.Changed || reencoded) {
            line.Raw = EncodeLine(line.Text, Encoding, CodePage).value_or(QByteArray());
            line.Changed = false;
        }
    });
}

TIniFile::TIniFile(const QString& path, const QString& codePage) : FImpl(std::make_unique<TImpl>(path, codePage))
{
    FImpl->Load();
}

TIniFile::~TIniFile() = default;

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& def) const
{
    return FImpl->Value(section, key).value_or(def);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int def) const
{
    const std::optional<QString> text = FImpl->Value(section, key);
    if (!text)
        return def;
    return ParseInteger(*text).value_or(def);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool def) const
{
    const std::optional<QString> text = FImpl->Value(section, key);
    if (!text)
        return def;
    const std::optional<int> number = ParseInteger(*text);
    return number ? *number != 0 : def;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    const QString cleanSection = WithoutLineBreaks(section);
    const QString cleanKey = WithoutLineBreaks(key);
    const QString cleanValue = WithoutLineBreaks(value);
    // Writing back what is there keeps the line as it was read, spacing included.
    if (FImpl->Value(cleanSection, cleanKey) == cleanValue)
        return;
    if (TIniLine* line = FImpl->FindKey(cleanSection, cleanKey)) {
        *line = MakeLine(TLineKind::Key, line->Name, cleanValue, line->Name + u'=' + cleanValue);
        return;
    }
    TIniSection* target = nullptr;
    for (TIniSection& candidate : FImpl->Sections)
        if (SameName(candidate.Header.Name, cleanSection)) {
            target = &candidate;
            break;
        }
    if (!target) {
        // A new section ends with an empty line, which keeps sections apart in the file.
        TIniSection added{MakeLine(TLineKind::Section, cleanSection, {}, u'[' + cleanSection + u']'), {}};
        added.Lines.push_back(MakeLine(TLineKind::Other, {}, {}, {}));
        FImpl->Sections.push_back(std::move(added));
        target = &FImpl->Sections.back();
    }
    // New keys go after the section's last key, ahead of any blank or comment lines that follow it.
    auto insertAt = target->Lines.begin();
    for (auto it = target->Lines.begin(); it != target->Lines.end(); ++it)
        if (it->Kind == TLineKind::Key)
            insertAt = it + 1;
    target->Lines.insert(insertAt, MakeLine(TLineKind::Key, cleanKey, cleanValue, cleanKey + u'=' + cleanValue));
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool TIniFile::SectionExists(const QString& section) const
{
    for (const TIniSection& candidate : FImpl->Sections)
        if (SameName(candidate.Header.Name, section))
            return true;
    return false;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    return FImpl->FindKey(section, key) != nullptr;
}

bool TIniFile::UpdateFile()
{
    if (FImpl->ReadFailed) {
        FImpl->Error = QStringLiteral("%1 was not read, so it is not replaced").arg(FImpl->Path);
        return false;
    }
    TIniEncoding encoding = FImpl->Encoding;
    std::optional<QByteArray> bytes = FImpl->Encode(encoding);
    if (!bytes && encoding == TIniEncoding::Ansi) {
        // Some text has no form in the ANSI code page; UTF-8 with a mark keeps every character.
        encoding = TIniEncoding::Utf8;
        bytes = FImpl->Encode(encoding);
    }
    if (!bytes) {
        FImpl->Error = QStringLiteral("cannot encode the settings for %1").arg(FImpl->Path);
        return false;
    }
    // Written beside the old file and renamed over it only when complete. (QSaveFile is not used:
    // it commits a file cut short when a write stops part-way, for example at a size limit.)
    try {
        platform::WritePrivateFile(QFile::encodeName(FImpl->Path).toStdString(),
                                   std::string_view(bytes->constData(), static_cast<std::size_t>(bytes->size())));
    } catch (const std::exception& e) {
        FImpl->Error = QStringLiteral("cannot write %1 (%2)").arg(FImpl->Path, QString::fromLocal8Bit(e.what()));
        return false;
    }
    FImpl->MarkWritten(encoding);
    FImpl->Error.clear();
    return true;
}

QString TIniFile::Error() const
{
    return FImpl->Error;
}

QString TIniFile::FileName() const
{
    return FImpl->Path;
}

} // namespace tremlark

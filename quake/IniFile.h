#pragma once

#include <QString>

#include <memory>

namespace tremlark {

// The in-memory settings object over one INI file: read once, written once (UpdateFile).
// Sections and keys are matched without regard to case; the spelling first seen is kept.
// Comments and lines that are neither a section nor a key=value pair are written back as read.
// Values are kept exactly as written after the "=" (blanks included); ReadInteger and ReadBool
// ignore surrounding blanks when they parse.
class TIniFile
{
public:
    // A missing or unreadable file starts empty. `codePage` names the character set used for a
    // file without a byte-order mark (an iconv name); empty means the locale's.
    explicit TIniFile(const QString& path, const QString& codePage = QString());
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Decimal, or hexadecimal after "0x" or "$"; anything else (or out of range) gives `def`.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // "0" is false, any other integer true; "true"/"false" (any case) are accepted as well;
    // anything else gives `def`.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" or "0"
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Writes the file back (in the encoding it was read in; a new file in the ANSI code page
    // without a mark). False, with the reason in Error(), when it cannot.
    bool UpdateFile();
    QString Error() const;
    QString FileName() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace tremlark

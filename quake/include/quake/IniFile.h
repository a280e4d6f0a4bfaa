#pragma once

#include <QString>

#include <memory>

namespace tremlark {

// The in-memory settings object over one INI file: read once, written once (UpdateFile).
// Sections and keys are matched without regard to case; the spelling first seen is kept.
// Lines that were not changed (comments and unknown lines included) are written back byte for
// byte; every line ends in CR LF. Values are read without blanks at either end, like
// hand-edited "Key = Value" lines expect, so blanks at the ends of a written value do not last.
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
    // "0" is false, any other integer (read as ReadInteger does) true; anything else gives `def`.
    bool ReadBool(const QString& section, const QString& key, bool def) const;
    // A line break inside a value would end it early, so CR and LF are stored as blanks.
    void WriteString(const QString& section, const QString& key, const QString& value);
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteBool(const QString& section, const QString& key, bool value); // "1" or "0"
    bool SectionExists(const QString& section) const;
    bool ValueExists(const QString& section, const QString& key) const;
    // Writes the file back atomically (in the encoding it was read in; a new file in the ANSI
    // code page without a mark). When a changed text has no form in the ANSI code page the file
    // becomes UTF-8 with a mark rather than lose characters. False, with the reason in Error(),
    // when it cannot; the old file is then left as it was. A file that existed but could not be
    // read is never replaced.
    bool UpdateFile();
    QString Error() const;
    QString FileName() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

} // namespace tremlark

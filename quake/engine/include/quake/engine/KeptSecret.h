#pragma once

#include <QString>

#include <utility>

namespace tremlark {

// A credential of another network, kept protected and owner-only in AppDir: read at the start
// and on a reload, replaced by what the user types. Its value never reaches a log line.
class TKeptSecret
{
public:
    // fileName: in AppDir; what: its name in the error lines ("The Misskey access token").
    TKeptSecret(const char* fileName, QString what) : FFileName(fileName), FWhat(std::move(what)) {}

    // Both error-log a failure with place and leave the value as it was.
    void Read(const QString& place);
    // Empty keeps the value; onDisk: written to its file too.
    void Replace(const QString& typed, bool onDisk, const QString& place);

    const QString& Value() const { return FValue; }
    bool Stored() const { return !FValue.isEmpty(); }
    const char* FileName() const { return FFileName; }

private:
    const char* FFileName;
    QString FWhat;
    QString FValue;
};

} // namespace tremlark

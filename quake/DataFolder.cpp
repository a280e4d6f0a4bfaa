/*
 * Chooses the folder for the program's files by trying to create a file in the program folder, and
 * falls back to the user's data folder. If that cannot be made either, the program folder is
 * returned with a note, so a note does not by itself mean the folder changed.
 */
#include "quake/DataFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace tremlark {

namespace {

// Permission bits do not tell (an administrator writes everywhere, a read-only mount refuses
// everyone): try it.
bool CanWriteIn(const QString& folder)
{
    // The X's become a unique name, and the file is deleted when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.tremlark-write-probe-XXXXXX"));
    return probe.open();
}

} // namespace

QString DataFolder(const QString& programFolder, QString& note)
{
    note.clear();
    if (CanWriteIn(programFolder))
        return programFolder;
    const QString own = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (own.isEmpty() || !QDir().mkpath(own)) {
        note = QStringLiteral("%1 is not writable and no data folder could be made").arg(programFolder);
        return programFolder;
    }
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    note = QStringLiteral("%1 is not writable: the files are kept in %2").arg(programFolder, own);
    return own;
}

QString ProgramFolder(const char* argv0)
{
    const QString invoked = QString::fromLocal8Bit(argv0 ? argv0 : "");
    // A slash means the program was called by path, which is taken relative to the current
    // directory without resolving links. A bare name says nothing about the folder, so Qt is
    // asked.
    if (invoked.contains(u'/'))
        return QFileInfo(invoked).absolutePath();
    return QCoreApplication::applicationDirPath();
}

} // namespace tremlark

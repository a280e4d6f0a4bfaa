/*
 * Appends time-stamped text to the temporary log and turns an item list into the text of one
 * entry; a file that cannot be opened or written is reported to the caller as an exception.
 */
#include "quake/TempLog.h"

#include "common/AppFolder.h"
#include "quake/Clock.h"

#include <QFile>

#include <stdexcept>

namespace tremlark {

void WriteTempLog(const QString& text)
{
    QFile file(AppFilePath(QString::fromLatin1(TempLogFileName)));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        throw std::runtime_error("Cannot open Temp.log: " + file.errorString().toStdString());
    // No line break is added, so the caller's text has to bring its own.
    const QByteArray bytes = (Now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + u'-' + text).toUtf8();
    // The flush brings a delayed write error to light here, while it can still be thrown.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("Cannot write Temp.log: " + file.errorString().toStdString());
}

QString SListEntry(const TItemValueList& list)
{
    QString entry = QStringLiteral("SList: ");
    for (const QString& line : list.Lines())
        entry += line + QStringLiteral("\r\n");
    return entry;
}

} // namespace tremlark

#pragma once

#include <QDateTime>
#include <QString>

namespace quillbench {

// One line of the log view: the drain time "yyyy-mm-dd hh:nn:ss", "-", then the entry.
QString LogViewLine(const QDateTime& drainTime, const QString& entry);

} // namespace quillbench

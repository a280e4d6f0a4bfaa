#pragma once

// The comma-separated fields of the receiver's record lines.

#include <QString>

namespace tremlark {

// Takes the first comma-separated field off line (no quoting: every comma separates).
void CutField(QString& line, QString& field);
// The same, returning the field.
QString CutField(QString& line);

} // namespace tremlark

#pragma once

#include <QByteArray>
#include <QString>

namespace tremlark {

// Appends bytes to a file while shutting other writers out; a file that another writer holds at
// that moment is left alone. Returns whether the bytes were written. Never throws.
bool AppendExclusive(const QString& path, const QByteArray& bytes);

} // namespace tremlark

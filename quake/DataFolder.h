#pragma once

#include <QString>

namespace tremlark {

// Where the program keeps its files: its own folder, or, when it may not write there (an
// installed program), the user's data folder for it, made owner-only when missing. Note: why the
// program folder was passed over; empty when it was not.
QString DataFolder(const QString& programFolder, QString& note);

} // namespace tremlark

#pragma once

#include <QString>

namespace tremlark {

// Where the program keeps its files: its own folder, or, when it may not write there (an
// installed program), the user's data folder for it, made owner-only when missing. Note: why the
// program folder was passed over; empty when it was not.
QString DataFolder(const QString& programFolder, QString& note);

// The folder the program was started from: a link to the program keeps the link's folder, so a
// program folder can be made by linking the executable into it. Needs the application object.
QString ProgramFolder(const char* argv0);

} // namespace tremlark

#pragma once

#include "quake/ItemValueList.h"

#include <QString>

namespace tremlark {

inline constexpr char TempLogFileName[] = "Temp.log";

// Appends "yyyy/mm/dd hh:nn:ss" + "-" + text to Temp.log in AppDir (UTF-8), with no line break
// added. Throws std::runtime_error when the file cannot be written: the caller's handling of the
// report ends there.
void WriteTempLog(const QString& text);

// "SList: " followed by every line of the list, each ended by CR LF.
QString SListEntry(const TItemValueList& list);

} // namespace tremlark

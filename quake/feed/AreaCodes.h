#pragma once

// The agency's sub-areas of its earthquake information (地震情報／細分区域): names to 3-digit codes,
// from the table compiled into the library (data/area_codes.csv).

#include <QString>

#include <optional>

namespace tremlark::feed {

// The code of a sub-area named as the agency names it ("石川県能登", "東京都２３区"); full-width and
// half-width forms of digits and letters are the same name. nullopt for a name not in the table.
std::optional<int> AreaCodeOfName(const QString& name);

// The name of a sub-area code; "" for a code not in the table.
QString AreaNameOfCode(int code);

// How many sub-areas the table holds.
int AreaCodeCount();

} // namespace tremlark::feed

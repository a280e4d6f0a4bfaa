#pragma once

// The description a screen reader reads out for the map posted with a record.

#include "quake/ItemValueList.h"

#include <QString>

namespace tremlark {

// The longest description any destination takes.
inline constexpr int MapAltTextLimit = 1000;

// "震央地図：福島県沖　M5.1　最大震度3" from an early-warning list, "揺れの検出地図：推定震度2.5　…"
// from a strong-motion one; pieces whose value is empty are left out. At most MapAltTextLimit
// characters, cut with "…".
QString MapAltText(const TItemValueList& list, bool strongMotion);

// text cut to at most limit characters (UTF-16 units, never splitting a pair), ending in "…" when cut.
QString CutAltText(const QString& text, int limit);

} // namespace tremlark

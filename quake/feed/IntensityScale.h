#pragma once

// The agency's seismic-intensity classes as the providers code them, the texts readers know, and the
// lower bound of each class on the measured-intensity scale that the program's thresholds use.

#include <QString>

#include <optional>
#include <string_view>

namespace tremlark::feed {

// A class 0..9: 震度0, 1, 2, 3, 4, 5弱, 5強, 6弱, 6強, 7.
using TIntensityClass = int;

// DMDATA's "0".."4", "5-", "5+", "6-", "6+", "7"; nullopt for "不明", "over" or anything else.
std::optional<TIntensityClass> DmdataIntensity(std::string_view code);

// P2P's scale 0, 10, 20, 30, 40, 45, 50, 55, 60, 70; nullopt for -1, 99 or anything else.
std::optional<TIntensityClass> P2pquakeIntensity(int scale);

// "1".."4", "5弱", "5強", "6弱", "6強", "7" ("0" for 震度0).
QString IntensityText(TIntensityClass cls);

// The class's lowest measured intensity: "0.0", "0.5", "1.5" ... "4.5", "5.0", "5.5", "6.0", "6.5".
QString IntensityLowerBound(TIntensityClass cls);

// The maximum-intensity field for a forecast range: "5弱" (one class), "5弱以上" (from a class up,
// the agency's "over"), "5弱～6弱" (a range), "不明" without a lower class.
QString MaxIntensityText(std::optional<TIntensityClass> from, std::optional<TIntensityClass> to, bool over);

} // namespace tremlark::feed

#pragma once

#include <QString>

#include <optional>

namespace tremlark {

// Decimal number with "." as the decimal point, whatever the user's locale. Texts that are not
// finite numbers (empty, "-", "nan", "inf") give nothing.
std::optional<double> ParseDecimal(const QString& text);

// Whole number in decimal: an optional sign and digits only; out of range gives nothing.
std::optional<int> ParseInteger(const QString& text);

// Rounds to the nearest whole number, halves to the even neighbour.
double RoundHalfEven(double value);

} // namespace tremlark

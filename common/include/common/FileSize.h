#pragma once

#include <QString>
#include <cstdint>

// Size text in kilobytes below one megabyte, else in megabytes, with one decimal
// in the user's locale ("2.0KB", "5.2MB").
QString FormatFileSize(int64_t bytes);

// Fixed notation with one decimal in the user's locale, after rounding to seven significant
// digits, so huge values do not show digits they never held.
QString FixedOneDecimal(double value);

#pragma once

#include <QString>
#include <cstdint>

// Size text in kilobytes below one megabyte, else in megabytes, with one decimal
// in the user's locale ("2.0KB", "5.2MB").
QString FormatFileSize(int64_t bytes);

#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace wrenpost {

using TTimePoint = std::chrono::sys_time<std::chrono::milliseconds>;

// A local date-time as the token documents keep it; nullopt is the "unknown" zero date-time
// (1899-12-30 00:00:00.000 local).
using TLocalDateTime = std::optional<TTimePoint>;

// UTC offset in seconds of the local zone at a moment. Before the zone's first rule the
// standard offset is used rather than local mean time.
int LocalOffsetSeconds(TTimePoint moment);

// "yyyy-mm-ddThh:nn:ss.zzz" + "+hh:mm" (or "Z" when the offset is zero), in local time.
std::string FormatIso8601Local(const TLocalDateTime& value);

// "yyyy-mm-ddThh:nn:ss.zzzZ" of a Unix time in seconds; throws for moments outside years 1-9999.
std::string FormatIso8601UtcSeconds(int64_t unixSeconds);

// Reads an ISO 8601 date or date-time; a text without offset is local time. A moment that is
// the zero date-time in local time reads as unknown. Throws std::runtime_error when invalid.
TLocalDateTime ParseIso8601(const std::string& text);

} // namespace wrenpost

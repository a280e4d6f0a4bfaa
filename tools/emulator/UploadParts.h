#pragma once

#include "MultipartBody.h"
#include "emulator/ApiTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace emulator {

// Pieces both media upload endpoints read and write in the same way.
inline constexpr std::string_view OctetStream = "application/octet-stream";
inline constexpr int ExpiresAfterSecs = 86400;

// Digits only, no sign, no overflow.
std::optional<std::uint64_t> Decimal(std::string_view text);
// The parts carry exactly these names, in this order.
bool NamesAre(const std::vector<TFormPart>& parts, std::initializer_list<std::string_view> names);
// The first count parts are text fields: neither a file name nor a type of their own.
bool PlainFields(const std::vector<TFormPart>& parts, std::size_t count);
// Segment bytes: no file name, type application/octet-stream.
bool SegmentPart(const TFormPart& part);
// {"state":..,"check_after_secs":..,"progress_percent":100 when done, "error" when failed}
nlohmann::ordered_json ProcessingJson(const TProcessingStep& step);

} // namespace emulator

/*
 * Checks and builds the pieces that the v1.1 and v2 upload handlers have in common: numbers, part
 * lists and the processing state.
 */
#include "UploadParts.h"

#include <charconv>

namespace emulator {

std::optional<std::uint64_t> Decimal(std::string_view text)
{
    std::uint64_t value = 0;
    // Leading zeros are fine: "007" gives 7. What remains to fail below is overflow, as with
    // 18446744073709551616, one above the largest value.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool NamesAre(const std::vector<TFormPart>& parts, std::initializer_list<std::string_view> names)
{
    // Equal sizes let the name iterator advance with the parts without running past its end.
    if (parts.size() != names.size())
        return false;
    auto name = names.begin();
    for (const TFormPart& part : parts)
        if (part.Name != *name++)
            return false;
    return true;
}

bool PlainFields(const std::vector<TFormPart>& parts, std::size_t count)
{
    // A count above the number of parts is cut to that number, so callers need the name check to
    // know a part exists.
    for (std::size_t i = 0; i < count && i < parts.size(); ++i)
        if (parts[i].FileName || !parts[i].ContentType.empty())
            return false;
    return true;
}

bool SegmentPart(const TFormPart& part)
{
    return !part.FileName && part.ContentType == OctetStream;
}

nlohmann::ordered_json ProcessingJson(const TProcessingStep& step)
{
    nlohmann::ordered_json info;
    info["state"] = step.State;
    if (step.CheckAfterSecs)
        info["check_after_secs"] = *step.CheckAfterSecs;
    if (step.State == "succeeded")
        info["progress_percent"] = 100;
    if (step.State == "failed")
        info["error"] = {{"code", 1}, {"name", "InvalidMedia"}, {"message", "Unsupported media."}};
    return info;
}

} // namespace emulator

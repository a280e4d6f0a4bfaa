/*
 * Turns the byte counts of a running upload into a readable progress line. Each update formats the
 * sent and total sizes with the average rate since the start, then hands the text to the status
 * line, which shows it on a terminal.
 */
#include "UploadProgress.h"

#include "StatusLine.h"

#include <cstdio>
#include <iterator>
#include <string>

namespace {

std::string Size(double bytes)
{
    const char* const units[] = {"bytes", "KiB", "MiB", "GiB"};
    std::size_t unit = 0;
    // 1536 bytes become 1.5 KiB after one division. The second condition stops at the last unit,
    // so 2048 GiB stays in GiB and the index stays inside the array.
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

// "1.5 MiB of 12.0 MiB, 800.0 KiB/s"; without a rate before a byte went.
std::string Text(std::uint64_t sent, std::uint64_t total, std::chrono::steady_clock::duration elapsed)
{
    std::string text = "upload: " + Size(static_cast<double>(sent)) + " of " + Size(static_cast<double>(total));
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Also avoids dividing by zero when no time has passed.
    if (sent > 0 && seconds > 0)
        text += ", " + Size(static_cast<double>(sent) / seconds) + "/s";
    return text;
}

} // namespace

void TUploadProgress::Update(std::uint64_t sent, std::uint64_t total)
{
    const auto now = std::chrono::steady_clock::now();
    // Without this reset, a second upload's rate would include the time of the first.
    if (sent == 0)
        FStart = now; // each upload of a post starts from nothing
    statusline::ShowProgress(Text(sent, total, now - FStart));
    if (sent == total)
        statusline::EndProgress();
}

/*
 * Writes one line per error to standard error and flushes it at once.
 */
#include "EmulatorLog.h"

#include <cstdio>

namespace feedemulator {

void LogError(const char* place, const QString& text)
{
    std::fprintf(stderr, "wrenpost-feed-emulator: %s: %s\n", place, text.toLocal8Bit().constData());
    std::fflush(stderr);
}

} // namespace feedemulator

#pragma once

// Errors the emulator survives, on standard error with the place they happened.

#include <QString>

namespace feedemulator {

void LogError(const char* place, const QString& text);

} // namespace feedemulator

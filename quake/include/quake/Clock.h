#pragma once

#include <QDateTime>

#include <functional>

namespace tremlark {

// Every "now" of the program comes from here, so tests can fix the moment.
using TClockFunction = std::function<QDateTime()>;

// The current local date-time from the installed clock (the system clock unless one was set).
QDateTime Now();

// Installs a clock; an empty function restores the system clock.
void SetClock(TClockFunction clock);

} // namespace tremlark

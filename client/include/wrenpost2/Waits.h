#pragma once

#include <chrono>

namespace wrenpost {

// Sleeps n seconds in 100 ms steps; false as soon as Terminating is seen, true when the time is up.
bool WaitSeconds(int n);
// Waits until `wait` has passed on the steady clock, in 100 ms steps; false as soon as
// Terminating is seen.
bool WaitFor(std::chrono::milliseconds wait);
// One 100 ms step of such a wait; false when Terminating is set.
bool WaitStep();

} // namespace wrenpost

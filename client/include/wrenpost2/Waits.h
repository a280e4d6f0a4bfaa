#pragma once

#include <atomic>
#include <chrono>

namespace wrenpost {

// The waits of the library end early when a closing host sets Terminating, or when the flag a
// caller gave is raised (null: none).

// Sleeps n seconds in 100 ms steps; false as soon as either is seen, true when the time is up.
bool WaitSeconds(int n, const std::atomic<bool>* abort = nullptr);
// Waits until `wait` has passed on the steady clock, in 100 ms steps; false as soon as either is
// seen.
bool WaitFor(std::chrono::milliseconds wait, const std::atomic<bool>* abort = nullptr);
// One 100 ms step of such a wait; false when either is set.
bool WaitStep(const std::atomic<bool>* abort = nullptr);

} // namespace wrenpost

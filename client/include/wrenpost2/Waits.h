#pragma once

namespace wrenpost {

// Sleeps n seconds in 100 ms steps; false as soon as Terminating is seen, true when the time is up.
bool WaitSeconds(int n);
// One 100 ms step of such a wait; false when Terminating is set.
bool WaitStep();

} // namespace wrenpost

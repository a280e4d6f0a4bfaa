#pragma once

#include <chrono>

namespace latencybench {

// The warning's road with the service `rtt` away: the emulator behind a relay that delays every
// byte by half the round trip each way, Tremlark (media over v2) pointed at the relay. Five runs
// of a fresh Tremlark, each with five warnings: text first after start, map after 30 s idle, map
// 2 s later, text after 30 s idle, text 2 s later. Prints each warning's time from the DATA message
// to the post request reaching the service, and the connections the relay accepted meanwhile,
// then the medians against the targets. Returns the exit status.
int RunRoundTrip(std::chrono::milliseconds rtt);

} // namespace latencybench

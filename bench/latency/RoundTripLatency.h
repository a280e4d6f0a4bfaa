#pragma once

#include <chrono>

namespace latencybench {

// The warning's road with every network's service `rtt` away: X, Misskey and Bluesky each behind
// a relay of its own that delays every byte by half the round trip each way, all three in front
// of the one emulator, Tremlark (X's media over v2) pointed at the relays. Five runs of a fresh
// Tremlark, each with five warnings: text first after start, map after 30 s idle, map 2 s later,
// text after 30 s idle, text 2 s later. Prints each warning's time from the DATA message to each
// network's post request reaching its service, and the connections that network's relay accepted
// meanwhile, then the medians against the targets. Returns the exit status.
int RunRoundTrip(std::chrono::milliseconds rtt);

} // namespace latencybench

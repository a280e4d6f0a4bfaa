#pragma once

#include <chrono>
#include <optional>

namespace latencybench {

enum class TFeedSource
{
    Dmdata,
    P2pquake
};

// The warning's road from a provider heard directly: Tremlark as its own process hears the feed
// emulator instead of the receiver, and posts each of FeedWarningCount text warnings to X,
// Misskey and Bluesky at once. Prints each network's time from the emulator sending the message
// to the post request reaching the service (median, 99th percentile), and the steps of the X post
// from Tremlark's information log. With `rtt`, the services are that far away behind the relay
// and each warning's figure and new connections are printed too; the feed stays on loopback.
// Returns the exit status.
int RunFeedLatency(TFeedSource source, std::optional<std::chrono::milliseconds> rtt);

inline constexpr int FeedWarningCount = 50;

} // namespace latencybench

#include "wrenpost2/ProcessFlags.h"

namespace wrenpost {

std::atomic<bool> Terminating{false};
std::atomic<bool> IsPosting{false};
std::atomic<int64_t> InFlightCount{0};
std::atomic<int64_t> FailedCount{0};

} // namespace wrenpost

#pragma once

#include <vector>

namespace latencybench {

// The value at fraction p (0 to 1) of the sorted values, to the nearest rank; values not empty.
double Percentile(std::vector<double> values, double p);

} // namespace latencybench

#include "Percentile.h"

#include <algorithm>
#include <cstddef>

namespace latencybench {

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    return values[index];
}

} // namespace latencybench

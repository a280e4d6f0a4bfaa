#pragma once

#include <string_view>

namespace emulator {

// A request path against a pattern in which a "*" segment stands for any one non-empty segment
// ("/2/media/upload/*/append"). Without "*" it is plain equality.
bool PathMatches(std::string_view pattern, std::string_view path);

} // namespace emulator

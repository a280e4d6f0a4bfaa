#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wrenpost {

// n characters drawn uniformly from the alphabet with the operating system's cryptographic
// random source (rejection sampling, so no character is favoured). Throws when that source fails.
std::string RandomFromAlphabet(std::size_t n, std::string_view alphabet);

} // namespace wrenpost

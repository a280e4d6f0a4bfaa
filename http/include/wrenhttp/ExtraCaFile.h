#pragma once

#include <string>

namespace wrenpost {

// WRENPOST_CA_FILE: a PEM file of extra certificate authorities to trust; empty when unset.
std::string ExtraCaFile();

} // namespace wrenpost

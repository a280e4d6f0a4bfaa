#pragma once

#include <string>
#include <vector>

// Runs this same program again with the given arguments (and the current environment) and
// returns what it wrote on stdout; its stderr passes through. Throws std::runtime_error when it
// cannot be started or ends with a status other than 0.
std::string RunSelf(const std::vector<std::string>& arguments);

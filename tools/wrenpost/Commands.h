#pragma once

#include <string>
#include <vector>

// Each command takes its own arguments and returns the process exit code:
// 0 when a result came, 1 otherwise, 2 for bad usage.
int RunGet(const std::vector<std::string>& args);

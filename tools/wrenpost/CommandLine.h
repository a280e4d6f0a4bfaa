#pragma once

#include <string>
#include <vector>

// Reads the options before the command (--tokens DIR, --help, --version), then runs the named
// command with the rest; returns the process exit code.
int RunCommandLine(const std::vector<std::string>& args);

#pragma once

#include <ostream>
#include <string>

// Usage of the whole program (command empty) or of one command; false when there is no such command.
bool PrintUsage(std::ostream& out, const std::string& command);
// Prints the usage on stderr and returns the exit code of wrong usage.
int UsageError(const std::string& command);

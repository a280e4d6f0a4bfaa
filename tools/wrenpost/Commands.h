#pragma once

#include "ExitCodes.h"

#include <filesystem>
#include <string>
#include <vector>

struct TCommandLine
{
    std::filesystem::path TokenFolder; // where v1_Tokens.json and v2_Tokens.json live
    std::vector<std::string> Args;     // after the command's name
};

// Each command returns the process exit code (ExitCodes.h).
int RunGet(const TCommandLine& line);
int RunInit(const TCommandLine& line);
int RunAuthorize1(const TCommandLine& line);
int RunAuthorize2(const TCommandLine& line);
int RunPost(const TCommandLine& line);
int RunMe(const TCommandLine& line);

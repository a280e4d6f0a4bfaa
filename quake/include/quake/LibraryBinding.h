#pragma once

#include "wrenpost2/HostSettings.h"

namespace tremlark {

// Lets the API client library's workers hand results to the user-interface thread.
void BindLibraryToProgram();

// The posting configuration, for every client the program makes: reports go to the program's
// error and information logs.
wrenpost::THostSettings ProgramHostSettings();

} // namespace tremlark

#pragma once

namespace tremlark {

// Puts the API client library in its posting configuration: its reports go to the program's
// error and information logs, and its workers hand results to the user-interface thread.
void BindLibraryToProgram();

} // namespace tremlark

#pragma once

#include <string>

// Standard error shared by log lines and a progress line that rewrites itself on a terminal:
// a log line first ends the progress line, so that neither runs into the other. Any thread.
namespace statusline {

bool StderrIsTerminal();
// Writes one line of its own.
void WriteLine(const std::string& line);
// Replaces the progress line; shown only when stderr is a terminal.
void ShowProgress(const std::string& text);
// Ends the progress line, if one is shown.
void EndProgress();

} // namespace statusline

/*
 * Sends both kinds of library report through the status line, so a report first ends a running
 * progress line.
 */
#include "StderrLog.h"

#include "StatusLine.h"

wrenpost::THostSettings StderrHostSettings()
{
    const auto toStderr = [](const std::string& where, const std::string& what) {
        statusline::WriteLine(where + ": " + what);
    };
    return wrenpost::PostingHostSettings(toStderr, toStderr);
}

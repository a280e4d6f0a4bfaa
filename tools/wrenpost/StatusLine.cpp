/*
 * Keeps whole lines and a self-rewriting progress line apart on stderr. One flag remembers whether
 * a progress line is open, and one mutex guards both that flag and the writing. Whoever writes a
 * full line closes the open one first, under the same lock.
 */
#include "StatusLine.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <iostream>
#include <mutex>

namespace statusline {

namespace {
std::mutex g_lock;
bool g_progressShown = false;

// The caller must hold g_lock. Locking it again here would deadlock, since std::mutex is not
// recursive.
void EndProgressLocked()
{
    if (g_progressShown)
        std::cerr << "\n";
    g_progressShown = false;
}
} // namespace

bool StderrIsTerminal()
{
#ifdef _WIN32
    // Asked once and kept, as this runs for every progress update.
    static const bool terminal = ::_isatty(::_fileno(stderr)) != 0;
#else
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
#endif
    return terminal;
}

void WriteLine(const std::string& line)
{
    std::lock_guard guard(g_lock);
    EndProgressLocked();
    std::cerr << line << "\n";
}

void ShowProgress(const std::string& text)
{
    if (!StderrIsTerminal())
        return;
    std::lock_guard guard(g_lock);
    // Back to the line's start, the text, then erase what a longer earlier text left.
    std::cerr << "\r" << text << "\x1b[K" << std::flush;
    g_progressShown = true;
}

void EndProgress()
{
    std::lock_guard guard(g_lock);
    EndProgressLocked();
}

} // namespace statusline

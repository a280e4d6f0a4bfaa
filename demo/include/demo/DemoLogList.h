#pragma once

#include "wrenpost2/LogList.h"

namespace quillbench {

// The demo's one log queue: every producer (client workers, windows, the GIF analyser) adds to it
// and the main window drains it into the log view.
wrenpost::TLogList& DemoLogList();

} // namespace quillbench

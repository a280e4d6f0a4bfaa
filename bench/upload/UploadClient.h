#pragma once

#include <string>

// The measured side, run in a process of its own: authorises a client through the PIN flow
// against the emulator named by the WRENPOST_* variables, then, unless the mode is "idle",
// uploads the file in chunks ("sequential" or "parallel"). Prints one line:
// "media=ID seconds=S hwm_kib=K" (media and seconds empty for "idle"). Returns the exit status.
int RunUploadClient(const std::string& mode, const std::string& file);

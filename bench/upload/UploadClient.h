#pragma once

#include <string>

// The measured side, run in a process of its own: authorises a client through the PIN flow
// against the emulator named by the WRENPOST_* variables, then, unless the mode is "idle",
// uploads the file in chunks ("sequential" or "parallel"). Prints one line:
// "media=ID seconds=S hwm_kib=K from_ns=A to_ns=B" (media and seconds empty for "idle"), A and B
// the upload's start and end on the steady clock, which all processes share. Returns the exit status.
int RunUploadClient(const std::string& mode, const std::string& file);

#pragma once

#include "emulator/Emulator.h"

namespace testsupport {

// Points the library's three service hosts at the emulator and trusts its certificate authority
// (the WRENPOST_*_HOST and WRENPOST_CA_FILE variables); Forget undoes it.
void UseEmulatorHosts(const emulator::TEmulator& server);
void ForgetEmulatorHosts();

} // namespace testsupport

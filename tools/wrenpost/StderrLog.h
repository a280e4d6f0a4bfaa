#pragma once

#include "wrenpost2/HostSettings.h"

// The posting configuration with every report of the library as a "where: what" line on stderr,
// for each client this tool makes.
wrenpost::THostSettings StderrHostSettings();

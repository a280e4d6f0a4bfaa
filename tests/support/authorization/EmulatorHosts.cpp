#include "EmulatorHosts.h"

#include <cstdlib>

namespace testsupport {

namespace {
const char* const HostVariables[] = {"WRENPOST_API_HOST", "WRENPOST_UPLOAD_HOST", "WRENPOST_SITE_HOST"};
} // namespace

void UseEmulatorHosts(const emulator::TEmulator& server)
{
    for (const char* host : HostVariables)
        setenv(host, server.BaseUrl().c_str(), 1);
    setenv("WRENPOST_CA_FILE", server.CaFile().c_str(), 1);
}

void ForgetEmulatorHosts()
{
    for (const char* host : HostVariables)
        unsetenv(host);
    unsetenv("WRENPOST_CA_FILE");
}

} // namespace testsupport

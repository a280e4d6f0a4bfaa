/*
 * Supplies the names and message range by which the program's instances and peers find each other;
 * only the shared block's name can be replaced through the environment.
 */
#include "quake/link/ProgramNames.h"

#include "quake/link/MMFileLayout.h"
#include "quake/link/PeerMessages.h"

#include <cstdlib>

namespace tremlark {

bool SharedBlockNameFromEnvironment()
{
    const char* name = std::getenv(SharedBlockVariable);
    // A variable that is set but empty counts as not set.
    return name && *name;
}

std::string SharedBlockName()
{
    return SharedBlockNameFromEnvironment() ? std::getenv(SharedBlockVariable) : MMFileName;
}

platform::TPeerChannel PeerChannel()
{
    return {MainFormTitle, RunDirPrefix, MainFormClass, peer_message::First, peer_message::Last};
}

platform::TInstanceLockSettings InstanceLockSettings()
{
    return {InstanceName, RunDirPrefix};
}

} // namespace tremlark

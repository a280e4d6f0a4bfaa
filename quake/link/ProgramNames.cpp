#include "ProgramNames.h"

#include "PeerMessages.h"

namespace tremlark {

platform::TPeerChannel PeerChannel()
{
    return {MainFormTitle, RunDirPrefix, MainFormClass, PeerMessage::First, PeerMessage::Last};
}

platform::TInstanceLockSettings InstanceLockSettings()
{
    return {InstanceName, RunDirPrefix};
}

} // namespace tremlark

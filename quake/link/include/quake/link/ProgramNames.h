#pragma once

// The names by which the receiver and other instances find Tremlark.

#include "platform/InstanceLock.h"
#include "platform/PeerChannel.h"

#include <string>

namespace tremlark {

// The main window's title and class: the receiver finds the program by them. On POSIX the title
// names the peer socket instead.
inline constexpr char MainFormTitle[] = "TremlarkForSeismoor";
inline constexpr char MainFormClass[] = "TMainForm";
// The single-instance lock: the named mutex on Windows, RUNDIR/NAME.lock on POSIX.
inline constexpr char InstanceName[] = "3F8B82CD-8068-44BA-AF5E-7C98EC504203";
// The run folder without $XDG_RUNTIME_DIR is /tmp/tremlark-UID.
inline constexpr char RunDirPrefix[] = "tremlark";

// Names another shared block than the receiver's, so that tests and side-by-side runs never open
// or remove the one a running receiver fills.
inline constexpr char SharedBlockVariable[] = "TREMLARK_SHARED_BLOCK";
// The block the receiver's records come in: the variable's value when set, else the receiver's.
std::string SharedBlockName();
bool SharedBlockNameFromEnvironment();

// The channel the receiver's messages come in on (PeerMessages.h).
platform::TPeerChannel PeerChannel();
platform::TInstanceLockSettings InstanceLockSettings();

} // namespace tremlark

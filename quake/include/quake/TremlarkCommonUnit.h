#pragma once

// Small services every part of the warning poster uses, one header each: the two log files, the
// record-field splitter, the receiver's 14-digit time stamps, Base64 and the scrambling of one
// stored value; with the program folder and the clock they build on.

#include "common/AppFolder.h"
#include "quake/Clock.h"
#include "quake/TimeStamp.h"
#include "quake/TremlarkCodec.h"
#include "quake/TremlarkFields.h"
#include "quake/TremlarkLog.h"

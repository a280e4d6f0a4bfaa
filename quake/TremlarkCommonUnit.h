#pragma once

// Small services every part of the warning poster uses, one header each: the two log files, the
// record-field splitter, the receiver's 14-digit time stamps, Base64 and the scrambling of one
// stored value; with the program folder and the clock they build on.

#include "AppFolder.h"
#include "Clock.h"
#include "TimeStamp.h"
#include "TremlarkCodec.h"
#include "TremlarkFields.h"
#include "TremlarkLog.h"

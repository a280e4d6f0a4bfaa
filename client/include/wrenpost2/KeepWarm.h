#pragma once

// The keep-warm settings live in the wrenhttp layer beneath this library; kept here for its users.
#include "wrenhttp/KeepWarm.h"

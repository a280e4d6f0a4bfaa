#pragma once

// The connection pool lives in the wrenhttp layer beneath this library; kept here for its users.
#include "wrenhttp/ConnectionPool.h"

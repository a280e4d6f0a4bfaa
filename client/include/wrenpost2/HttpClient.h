#pragma once

// The HTTP client lives in the wrenhttp layer beneath this library; kept here for its users.
#include "wrenhttp/HttpClient.h"

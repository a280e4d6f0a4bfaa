#pragma once

// The HTTP text helpers live in the wrenhttp layer beneath this library; kept here for its users.
#include "wrenhttp/HttpText.h"

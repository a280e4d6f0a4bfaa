#pragma once

#include "wrenhttp/ConnectionKeeper.h"

#include <QString>

#include <memory>
#include <string>

namespace tremlark {

// A keeper of one connection of the pool warm to host ("https://host[:port]") with a HEAD of its
// probePath; what it tells goes to the information log under place. Nothing when the settings
// say off, or when its thread cannot start, which is logged.
std::unique_ptr<wrenpost::TConnectionKeeper> KeepHostWarm(const std::shared_ptr<wrenpost::TConnectionPool>& pool,
                                                          const std::string& host, const char* probePath,
                                                          const wrenpost::TKeepWarmSettings& settings,
                                                          const QString& place);

} // namespace tremlark

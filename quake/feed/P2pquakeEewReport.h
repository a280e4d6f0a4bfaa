#pragma once

// P2P地震情報's early warning (code 556) read into the receiver's early-warning record.

#include "EewRecord.h"
#include "quake/feed/FeedSettings.h"

#include <nlohmann/json.hpp>

namespace tremlark::feed {

// The record of one code-556 object. Throws std::runtime_error for one without its issue's eventId
// or serial.
TEewRecord ReadP2pquakeEew(const nlohmann::json& object, const TFeedReaderOptions& options);

} // namespace tremlark::feed

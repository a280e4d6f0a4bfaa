#pragma once

// A record's map, read once before any network's request: a map that is not there is known
// before anything is sent, and no network retries for it what was never the network's fault.

#include "quake/ShrinkImage.h"

#include <QString>

#include <memory>

namespace tremlark {

struct TMapPicture
{
    std::shared_ptr<const TImageUpload> Picture; // none: the post goes without a map
    QString Trouble;                             // why there is none, for a path that was named
};

// An empty path: no map and no trouble.
TMapPicture ReadMapPicture(const QString& path);

} // namespace tremlark

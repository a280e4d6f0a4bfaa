#pragma once

// The feed the settings name, ready to Start.

#include "quake/feed/Feed.h"
#include "quake/feed/FeedOptions.h"
#include "quake/feed/FeedSettings.h"

#include <QObject>
#include <QString>

#include <memory>

namespace tremlark::feed {

// Null for Source "none". Throws std::runtime_error for "dmdata" without a key, for an unknown
// source, and for a host override in the environment that is not a host. freshMinutes: how old
// a report missed while a connection was down may be and still be handed on after it.
std::unique_ptr<TFeed> MakeFeed(const TFeedSettings& settings, const QString& dmdataKey, int freshMinutes,
                                QObject* parent = nullptr);
// The same with the hosts and rhythm given rather than read from the environment.
std::unique_ptr<TFeed> MakeFeed(const TFeedSettings& settings, const QString& dmdataKey, int freshMinutes,
                                const TFeedOptions& options, QObject* parent = nullptr);

} // namespace tremlark::feed

/*
 * Checks the feed settings and builds the feed they name, or returns nullptr when the source is
 * "none". The overload without options reads them from the environment and passes on to the other,
 * which picks the class. Unusable settings throw std::runtime_error before a feed is built.
 */
#include "quake/feed/MakeFeed.h"

#include "DmdataFeed.h"
#include "P2pquakeFeed.h"

#include <stdexcept>

namespace tremlark::feed {
namespace {

// Checked before the environment is read, so that "none" never fails on a host override.
void CheckSettings(const TFeedSettings& settings, const QString& dmdataKey)
{
    if (!FeedSources().contains(settings.Source))
        throw std::runtime_error("Unknown feed source \"" + settings.Source.toStdString() +
                                 "\": it is one of none, dmdata and p2pquake");
    // The key is tested trimmed and handed on trimmed, so one made of blanks counts as missing.
    if (settings.Source == QStringLiteral("dmdata") && dmdataKey.trimmed().isEmpty())
        throw std::runtime_error("The DMDATA feed needs an API key (DmdataKey.txt)");
}

} // namespace

std::unique_ptr<TFeed> MakeFeed(const TFeedSettings& settings, const QString& dmdataKey, int freshMinutes,
                                QObject* parent)
{
    CheckSettings(settings, dmdataKey);
    if (settings.Source == QStringLiteral("none"))
        return nullptr;
    return MakeFeed(settings, dmdataKey, freshMinutes, FeedOptionsFromEnvironment(), parent);
}

std::unique_ptr<TFeed> MakeFeed(const TFeedSettings& settings, const QString& dmdataKey, int freshMinutes,
                                const TFeedOptions& options, QObject* parent)
{
    // Checked here too because this overload can be called directly, with options that did not
    // come from the environment.
    CheckSettings(settings, dmdataKey);
    if (settings.Source == QStringLiteral("dmdata"))
        return std::make_unique<TDmdataFeed>(settings, dmdataKey.trimmed(), options, parent);
    if (settings.Source == QStringLiteral("p2pquake"))
        return std::make_unique<TP2pquakeFeed>(settings, freshMinutes, options, parent);
    return nullptr;
}

} // namespace tremlark::feed

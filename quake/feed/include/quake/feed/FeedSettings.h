#pragma once

// The "[Feed]" section of the settings file: which warning service is heard directly, for which
// place, and what of it is taken.

#include <QString>
#include <QStringList>

namespace tremlark::feed {

struct TFeedSettings
{
    QString Source = QStringLiteral("none");                 // "none", "dmdata" or "p2pquake"
    int AreaCode = 350;                                      // the agency's sub-area code of the user's place
    bool Training = false;                                   // training and test reports are taken too
    QString Classification = QStringLiteral("eew.forecast"); // DMDATA's; "eew.warning" without forecasts
};

inline QStringList FeedSources()
{
    return {QStringLiteral("none"), QStringLiteral("dmdata"), QStringLiteral("p2pquake")};
}

inline QStringList DmdataClassifications()
{
    return {QStringLiteral("eew.forecast"), QStringLiteral("eew.warning")};
}

// What a reader needs besides the message.
struct TFeedReaderOptions
{
    int AreaCode = 350;
};

} // namespace tremlark::feed

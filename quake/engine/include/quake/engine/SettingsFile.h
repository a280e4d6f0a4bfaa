#pragma once

// The settings file "Tremlark.ini": every key, its section and its default, read into and
// written from the engine's settings in one fixed order, all from one table.

#include "quake/SendConditions.h"
#include "quake/bridge/BridgeSettings.h"
#include "quake/engine/DestinationSettings.h"
#include "quake/engine/PostSettings.h"
#include "quake/feed/FeedSettings.h"

#include <QList>
#include <QString>

namespace tremlark {

class TIniFile;

// What the file holds beside the pipelines' switches and the sending conditions.
struct TProgramSettings
{
    int Left = 200; // the settings window's place
    int Top = 200;
    QString AccessToken; // kept values of earlier files, stored back protected; nothing uses them
    QString AccessTokenSecret;
    bool KeepConnectionWarm = true;
    // Records an earlier run left unposted go out at the next start when younger than this.
    int ResumeWithinMinutes = 10;
};

struct TSettings
{
    TPostSettings Post;
    TConditionSettings Conditions;
    TProgramSettings Program;
    TMisskeySettings Misskey;
    TBlueskySettings Bluesky;
    feed::TFeedSettings Feed;
    bridge::TBridgeSettings Bridge;
};

// One key of the file.
struct TSettingKey
{
    QString Section;
    QString Key;
};
// Every key, in the order the file is written: the one list that reading and writing follow.
QList<TSettingKey> SettingKeys();

// Keys missing from the file take their defaults. Throws on a kept value that cannot be read.
TSettings ReadSettings(const TIniFile& ini);
// Throws when a kept value cannot be protected.
void WriteSettings(TIniFile& ini, const TSettings& settings);

} // namespace tremlark

#pragma once

// The switches and templates that composition and the networks read.

#include "quake/EewComposer.h"
#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"
#include "quake/engine/QuotaLedger.h"

#include <QString>
#include <QStringList>

namespace tremlark {

struct TPostSettings
{
    bool XEnabled = true;    // "投稿先": X is one of the networks posted to
    bool XAltText = false;   // the map's description on X, at one more round trip per warning
    bool EEWEnabled = true;  // "緊急地震速報をTweetする"
    bool KMMEnabled = false; // "強震モニタ監視による地震検出をTweetする"
    bool KMMLogOnly = false; // "ログのみに出力"
    QStringList EewTemplate = LoadTemplate(DefaultEewBody());
    QStringList KmmTemplate = LoadTemplate(DefaultKmmBody());
    QString GoogleMapsURL = DefaultGoogleMapsURL();
    int CurrentAreaCode = DefaultAreaCode;
    bool ReplyThread = false;     // "同じ地震の続報を返信にする"
    bool SignificantOnly = false; // follow-ups only when they change something
    TQuotaReserve Reserve;

    TComposeContext ComposeContext() const { return {CurrentAreaCode, GoogleMapsURL}; }
};

} // namespace tremlark

#pragma once

// From a record and the settings to what every network posts: one text, one map and its
// description. Pure: it writes nothing and reads no file, so that every network, and the sample
// buttons, get the very same post.

#include "quake/engine/FollowUpRule.h"
#include "quake/engine/PostSettings.h"
#include "quake/engine/WarningRecord.h"

#include <QString>

#include <optional>

namespace tremlark {

struct TComposedPost
{
    QString Report;                    // as the record names it in log lines
    QString Text;                      // before any network's own cut
    QString ImagePath;                 // empty: no map
    QString AltText;                   // the map's description
    std::optional<TReportFacts> Facts; // a warning's; none for a detection
};

enum class TComposed
{
    Post,    // goes to every network
    Dropped, // its tab's switch is off, or its type asks for nothing
    Empty,   // the template gave no text
    LogOnly, // a detection for the log memo alone: Post.Text is its line
    Invalid  // no record type: TWarningRecord::Invalid says why
};

struct TComposition
{
    TComposed Verdict = TComposed::Dropped;
    TComposedPost Post;
};

TComposition ComposePost(const TWarningRecord& record, const TPostSettings& settings);

// What the sample window and the log memo show of a post: its text, a line break and its map's path.
QString ShownText(const QString& text, const QString& imagePath);

} // namespace tremlark

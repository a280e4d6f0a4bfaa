#pragma once

#include "quake/engine/FollowUpRule.h"

#include <QList>
#include <QString>

namespace tremlark {

// The latest report of each of the last earthquakes a network posted a report of, and its post,
// so that a later report can answer it and be weighed against it.
class TPostedQuakes
{
public:
    static constexpr qsizetype Kept = 16;
    struct TPosted
    {
        TReportFacts Facts;
        QString TweetId; // what a later report answers, in the network's own form
    };
    // Null when no report of that earthquake was posted.
    const TPosted* Latest(const QString& quakeId) const;
    void Posted(const TReportFacts& facts, const QString& tweetId);

private:
    QList<TPosted> FLatest; // most recent last
};

} // namespace tremlark

#include "quake/engine/PostedQuakes.h"

namespace tremlark {

const TPostedQuakes::TPosted* TPostedQuakes::Latest(const QString& quakeId) const
{
    for (const TPosted& posted : FLatest)
        if (posted.Facts.QuakeId == quakeId)
            return &posted;
    return nullptr;
}

void TPostedQuakes::Posted(const TReportFacts& facts, const QString& tweetId)
{
    // A post taken without its answer leaves the earlier post as the one to answer.
    QString answerTo = tweetId;
    if (const TPosted* earlier = Latest(facts.QuakeId); earlier && answerTo.isEmpty())
        answerTo = earlier->TweetId;
    FLatest.removeIf([&](const TPosted& posted) { return posted.Facts.QuakeId == facts.QuakeId; });
    FLatest.append({facts, answerTo});
    if (FLatest.size() > Kept)
        FLatest.removeFirst();
}

} // namespace tremlark

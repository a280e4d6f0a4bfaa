/*
 * Keeps the access scopes as name=description texts and moves them between the forms its callers
 * need. Rows are cut from the table, while the other two functions work on a plain text of scope
 * names parted by spaces: one looks a name up, the other builds such a text. Nothing is stored
 * beyond the constant table.
 */
#include "demo/ScopeTable.h"

namespace quillbench {

const QStringList& ScopeTable()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList table = {
        QStringLiteral("tweet.read=All the Tweets you can view, including Tweets from protected accounts."),
        QStringLiteral("tweet.write=Tweet and Retweet for you."),
        QStringLiteral("tweet.moderate.write=Hide and unhide replies to your Tweets."),
        QStringLiteral("users.read=Any account you can view, including protected accounts."),
        QStringLiteral("follows.read=People who follow you and people who you follow."),
        QStringLiteral("follows.write=Follow and unfollow people for you."),
        QStringLiteral("offline.access=Stay connected to your account until you revoke access."),
        QStringLiteral("space.read=All the Spaces you can view."),
        QStringLiteral("mute.read=Accounts you\u2019ve muted."),
        QStringLiteral("mute.write=Mute and unmute accounts for you."),
        QStringLiteral("like.read=Tweets you\u2019ve liked and likes you can view."),
        QStringLiteral("like.write=Like and un-like Tweets for you."),
        QStringLiteral("list.read=Lists, list members, and list followers of lists you\u2019ve created or are a member "
                       "of, including private lists."),
        QStringLiteral("list.write=Create and manage Lists for you."),
        QStringLiteral("block.read=Accounts you\u2019ve blocked."),
        QStringLiteral("block.write=Block and unblock accounts for you."),
        QStringLiteral("bookmark.read=Get Bookmarked Tweets from an authenticated user."),
        QStringLiteral("bookmark.write=Bookmark and remove Bookmarks from Tweets"),
    };
    return table;
}

std::vector<TScopeRow> ScopeRows()
{
    std::vector<TScopeRow> rows;
    for (const QString& entry : ScopeTable()) {
        const QStringList parts = entry.split(u'=');
        // A description must not contain an equals sign, because a third part keeps the entry out
        // of the rows.
        if (parts.size() == 2)
            rows.push_back({parts[0], parts[1]});
    }
    return rows;
}

bool ScopeChecked(const QString& scopesText, const QString& scope)
{
    // Whole names are compared, so tweet.write is not found in a text that holds just
    // tweet.moderate.write.
    const QStringList parts = scopesText.split(u' ');
    for (const QString& part : parts)
        if (part.compare(scope, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ScopesText(const QStringList& checkedScopes)
{
    QString text;
    for (const QString& scope : checkedScopes)
        text += scope + u' ';
    // Each name brings a trailing space; trimming drops the last one, and an empty list gives an
    // empty text.
    return text.trimmed();
}

} // namespace quillbench

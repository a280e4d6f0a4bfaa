#pragma once

// What the settings file keeps of the networks beyond X.

#include <QString>
#include <QStringList>

namespace tremlark {

struct TMisskeySettings
{
    bool Enabled = false;
    QString Server; // as the user typed it
    QString Visibility = QStringLiteral("public");
};

// The visibilities a note may have that a warning robot would use, the default first.
inline QStringList MisskeyVisibilities()
{
    return {QStringLiteral("public"), QStringLiteral("home"), QStringLiteral("followers")};
}

// The access token, protected, in AppDir.
inline constexpr char MisskeyTokenFileName[] = "MisskeyToken.txt";

struct TBlueskySettings
{
    bool Enabled = false;
    QString Service = QStringLiteral("https://bsky.social"); // as the user typed it
    QString Handle;                                          // "name.bsky.social"
};

// The app password and the session made with it, protected, in AppDir: the session outlives a
// restart, since the service allows few new ones a day.
inline constexpr char BlueskyPasswordFileName[] = "BlueskyPassword.txt";
inline constexpr char BlueskySessionFileName[] = "BlueskySession.json";

} // namespace tremlark

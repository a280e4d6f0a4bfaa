/*
 * Maps the program's settings to the sections and keys of an ini file through a single table. Each
 * table entry holds a key's place and two closures, made by Bool, Integer or Text, that move one
 * member between TIniFile and TSettings. ReadSettings and WriteSettings walk the table and run the
 * one closure or the other, and SettingKeys lists the places, so a key added to the table reaches
 * all three. Bounds and list checks act while reading; writing does not repeat them.
 */
#include "quake/engine/SettingsFile.h"

#include "KeptValues.h"
#include "platform/CodePage.h"
#include "quake/IniFile.h"
#include "quake/TremlarkCommonUnit.h"

#include <functional>
#include <vector>

namespace tremlark {
namespace {

const QString MainForm = QStringLiteral("MainForm");
const QString Contents = QStringLiteral("Contents");
const QString Misskey = QStringLiteral("Misskey");
const QString Bluesky = QStringLiteral("Bluesky");
const QString Feed = QStringLiteral("Feed");
const QString Bridge = QStringLiteral("Bridge");

// A value out of its list reads as the list's first, the default.
QString OneOf(const QString& value, const QStringList& allowed)
{
    // The list must not be empty: first() has nothing to give for an empty one. The comparison is
    // exact, case and blanks included, so some callers trim the text first.
    return allowed.contains(value) ? value : allowed.first();
}

// One key: where it is, and how it is read into and written from the member it fills.
struct TEntry
{
    // Kept beside the closures so that SettingKeys can tell the places without running either one.
    TSettingKey Where;
    std::function<void(const TIniFile&, TSettings&)> Read;
    std::function<void(TIniFile&, const TSettings&)> Write;
};

// member: a generic lambda from the settings to the member, for both reading and writing.
template <typename Member> TEntry Bool(const QString& section, const char* key, bool def, Member member)
{
    // Made once here and captured by value, so the closures own their name and keep no pointer to
    // the caller's text.
    const QString name = QString::fromLatin1(key);
    // The one member lambda serves both ways: given TSettings& it yields a reference to assign to,
    // given const TSettings& a reference to read. The captures are copies, since the entry
    // outlives this call.
    return {{section, name},
            [=](const TIniFile& ini, TSettings& s) { member(s) = ini.ReadBool(section, name, def); },
            [=](TIniFile& ini, const TSettings& s) { ini.WriteBool(section, name, member(s)); }};
}

// fit: what a value read becomes (a bound, a default for one out of range).
template <typename Member>
TEntry Integer(
    const QString& section, const char* key, int def, Member member,
    std::function<int(int)> fit = [](int value) { return value; })
{
    const QString name = QString::fromLatin1(key);
    // fit is given whatever ReadInteger returns, and works only on the way in: a member set out of
    // range elsewhere is written as it stands and bounded at the next read. A stored
    // QuotaReserveSize of 20000 is read as 10000.
    return {{section, name},
            [=](const TIniFile& ini, TSettings& s) { member(s) = fit(ini.ReadInteger(section, name, def)); },
            [=](TIniFile& ini, const TSettings& s) { ini.WriteInteger(section, name, member(s)); }};
}

// read: the member from the text in the file; write: the text for the file. Both default to the
// text as it is.
template <typename Member,
          typename Value = std::remove_cvref_t<decltype(std::declval<Member>()(std::declval<TSettings&>()))>>
TEntry Text(
    const QString& section, const char* key, QString def, Member member,
    std::function<Value(const QString&)> read = [](const QString& text) { return Value(text); },
    std::function<QString(const Value&)> write = [](const Value& value) { return QString(value); })
{
    const QString name = QString::fromLatin1(key);
    // read is given what ReadString returns, so a default is spelled as file text, not as the
    // member's type: a template's default goes through LoadTemplate just as a stored one does.
    // write must give text that read turns back into the same value, or a setting would change
    // with each save and load.
    return {{section, name},
            [=](const TIniFile& ini, TSettings& s) { member(s) = read(ini.ReadString(section, name, def)); },
            [=](TIniFile& ini, const TSettings& s) { ini.WriteString(section, name, write(member(s))); }};
}

QString Trimmed(const QString& text)
{
    return text.trimmed();
}

// Every key, in the order the file is written; each key and default is spelled here alone.
const std::vector<TEntry>& Entries()
{
    // Built on the first call and kept until the program ends. C++ lets one thread run the
    // initialiser while others wait, and the table is const afterwards.
    static const std::vector<TEntry> entries = [] {
        // Default-made settings lend their members as defaults, so the feed's and the bridge's own
        // types decide them.
        const feed::TFeedSettings feed;
        const bridge::TBridgeSettings bridge;
        // The bounds differ in kind. QuotaReserveSize is clamped at both ends, so -5 gives 0.
        // ResumeWithinMinutes has a lower end alone, so -3 gives 0 and 5000 stays. A Feed AreaCode
        // outside 0 to 999 goes back to the default, so 1000 is not cut to 999.
        return std::vector<TEntry>{
            Integer(
                MainForm, "Left", 200, [](auto& s) -> auto& { return s.Program.Left; }),
            Integer(
                MainForm, "Top", 200, [](auto& s) -> auto& { return s.Program.Top; }),
            Text(
                MainForm, "AccessToken", QString(), [](auto& s) -> auto& { return s.Program.AccessToken; },
                std::function<QString(const QString&)>(ReadKeptAccessToken),
                std::function<QString(const QString&)>(StoreKeptValue)),
            Text(
                MainForm, "AccessTokenSecret", QString(), [](auto& s) -> auto& { return s.Program.AccessTokenSecret; },
                std::function<QString(const QString&)>([](const QString& stored) {
                    // The machine's ANSI code page is asked for at each read, not when the table
                    // is built.
                    return ReadKeptAccessTokenSecret(stored, platform::TCodePage(platform::AnsiCodePage()));
                }),
                std::function<QString(const QString&)>(StoreKeptValue)),
            Bool(
                Contents, "EEWEnabled", true, [](auto& s) -> auto& { return s.Post.EEWEnabled; }),
            Text(
                Contents, "Body", DefaultEewBody(), [](auto& s) -> auto& { return s.Post.EewTemplate; },
                std::function<QStringList(const QString&)>(LoadTemplate),
                std::function<QString(const QStringList&)>(StoreTemplate)),
            Bool(
                Contents, "ReplyThread", false, [](auto& s) -> auto& { return s.Post.ReplyThread; }),
            Bool(
                Contents, "SignificantOnly", false, [](auto& s) -> auto& { return s.Post.SignificantOnly; }),
            Bool(
                Contents, "QuotaReserve", true, [](auto& s) -> auto& { return s.Post.Reserve.Enabled; }),
            Integer(
                Contents, "QuotaReserveSize", 0, [](auto& s) -> auto& { return s.Post.Reserve.Size; },
                [](int size) { return qBound(0, size, 10000); }),
            Bool(
                Contents, "KeepConnectionWarm", true, [](auto& s) -> auto& { return s.Program.KeepConnectionWarm; }),
            Text(
                Contents, "GoogleMapsURL", DefaultGoogleMapsURL(),
                [](auto& s) -> auto& { return s.Post.GoogleMapsURL; }),
            Bool(
                Contents, "KMMEnabled", false, [](auto& s) -> auto& { return s.Post.KMMEnabled; }),
            Text(
                Contents, "KMMBody", DefaultKmmBody(), [](auto& s) -> auto& { return s.Post.KmmTemplate; },
                std::function<QStringList(const QString&)>(LoadTemplate),
                std::function<QString(const QStringList&)>(StoreTemplate)),
            Integer(
                Contents, "ResumeWithinMinutes", 10, [](auto& s) -> auto& { return s.Program.ResumeWithinMinutes; },
                [](int minutes) { return qMax(0, minutes); }),
            Bool(
                MainForm, "ConEnabled", false, [](auto& s) -> auto& { return s.Conditions.ConEnabled; }),
            Bool(
                MainForm, "SendOnlyOnKeiho", false, [](auto& s) -> auto& { return s.Conditions.Own.Keiho; }),
            Integer(
                MainForm, "ConMagValue", 10, [](auto& s) -> auto& { return s.Conditions.Own.Mag; }),
            Integer(
                MainForm, "ConShindoValue", 7, [](auto& s) -> auto& { return s.Conditions.Own.Shindo; }),
            Bool(
                MainForm, "UseSeismoorCondition", true,
                [](auto& s) -> auto& { return s.Conditions.UseSeismoorCondition; }),
            Bool(
                MainForm, "MagEnabled", false, [](auto& s) -> auto& { return s.Conditions.Own.MagEnabled; }),
            Bool(
                MainForm, "ShindoEnabled", true, [](auto& s) -> auto& { return s.Conditions.Own.ShindoEnabled; }),
            Bool(
                Contents, "XEnabled", true, [](auto& s) -> auto& { return s.Post.XEnabled; }),
            Bool(
                Contents, "XAltText", false, [](auto& s) -> auto& { return s.Post.XAltText; }),
            Bool(
                Misskey, "Enabled", false, [](auto& s) -> auto& { return s.Misskey.Enabled; }),
            Text(
                Misskey, "Server", QString(), [](auto& s) -> auto& { return s.Misskey.Server; }),
            Text(
                Misskey, "Visibility", MisskeyVisibilities().first(),
                [](auto& s) -> auto& { return s.Misskey.Visibility; },
                std::function<QString(const QString&)>(
                    [](const QString& text) { return OneOf(text, MisskeyVisibilities()); })),
            Bool(
                Bluesky, "Enabled", false, [](auto& s) -> auto& { return s.Bluesky.Enabled; }),
            Text(
                Bluesky, "Service", TBlueskySettings().Service, [](auto& s) -> auto& { return s.Bluesky.Service; }),
            Text(
                Bluesky, "Handle", QString(), [](auto& s) -> auto& { return s.Bluesky.Handle; }),
            Text(
                Feed, "Source", feed.Source, [](auto& s) -> auto& { return s.Feed.Source; },
                std::function<QString(const QString&)>(
                    [](const QString& text) { return OneOf(text.trimmed(), feed::FeedSources()); })),
            Integer(
                Feed, "AreaCode", feed.AreaCode, [](auto& s) -> auto& { return s.Feed.AreaCode; },
                [](int area) { return area >= 0 && area < 1000 ? area : feed::TFeedSettings().AreaCode; }),
            Bool(
                Feed, "Training", feed.Training, [](auto& s) -> auto& { return s.Feed.Training; }),
            Text(
                Feed, "Classification", feed.Classification, [](auto& s) -> auto& { return s.Feed.Classification; },
                std::function<QString(const QString&)>(
                    [](const QString& text) { return OneOf(text.trimmed(), feed::DmdataClassifications()); })),
            Bool(
                Bridge, "Enabled", bridge.Enabled, [](auto& s) -> auto& { return s.Bridge.Enabled; }),
            // An address the listener cannot take stays as written: the engine says so, the window
            // shows it.
            Text(
                Bridge, "Listen", bridge.Listen, [](auto& s) -> auto& { return s.Bridge.Listen; },
                std::function<QString(const QString&)>(Trimmed)),
        };
    }();
    return entries;
}

} // namespace

QList<TSettingKey> SettingKeys()
{
    QList<TSettingKey> keys;
    // The keys come in table order, which is also the order of writing.
    for (const TEntry& entry : Entries())
        keys.append(entry.Where);
    return keys;
}

TSettings ReadSettings(const TIniFile& ini)
{
    // Members without an entry keep the defaults of TSettings. Post.CurrentAreaCode is one of
    // them, and the engine fills it in after this call. An exception from an entry leaves the
    // caller with no half-read settings, as the local object is lost.
    TSettings settings;
    for (const TEntry& entry : Entries())
        entry.Read(ini, settings);
    return settings;
}

void WriteSettings(TIniFile& ini, const TSettings& settings)
{
    // Keys the table does not know are not touched here. The engine calls UpdateFile on the same
    // object after this when it stops.
    for (const TEntry& entry : Entries())
        entry.Write(ini, settings);
}

} // namespace tremlark

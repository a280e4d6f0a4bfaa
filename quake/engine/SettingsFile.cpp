#include "quake/engine/SettingsFile.h"

#include "KeptValues.h"
#include "platform/CodePage.h"
#include "quake/IniFile.h"
#include "quake/TremlarkCommonUnit.h"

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
    return allowed.contains(value) ? value : allowed.first();
}

} // namespace

TSettings ReadSettings(const TIniFile& ini)
{
    TSettings settings;
    TPostSettings& post = settings.Post;
    TProgramSettings& program = settings.Program;
    program.Left = ini.ReadInteger(MainForm, QStringLiteral("Left"), 200);
    program.Top = ini.ReadInteger(MainForm, QStringLiteral("Top"), 200);
    program.AccessToken = ReadKeptAccessToken(ini.ReadString(MainForm, QStringLiteral("AccessToken"), QString()));
    program.AccessTokenSecret =
        ReadKeptAccessTokenSecret(ini.ReadString(MainForm, QStringLiteral("AccessTokenSecret"), QString()),
                                  platform::TCodePage(platform::AnsiCodePage()));
    post.EEWEnabled = ini.ReadBool(Contents, QStringLiteral("EEWEnabled"), true);
    post.EewTemplate = LoadTemplate(ini.ReadString(Contents, QStringLiteral("Body"), DefaultEewBody()));
    post.ReplyThread = ini.ReadBool(Contents, QStringLiteral("ReplyThread"), false);
    post.SignificantOnly = ini.ReadBool(Contents, QStringLiteral("SignificantOnly"), false);
    post.Reserve.Enabled = ini.ReadBool(Contents, QStringLiteral("QuotaReserve"), true);
    post.Reserve.Size = qBound(0, ini.ReadInteger(Contents, QStringLiteral("QuotaReserveSize"), 0), 10000);
    program.KeepConnectionWarm = ini.ReadBool(Contents, QStringLiteral("KeepConnectionWarm"), true);
    post.GoogleMapsURL = ini.ReadString(Contents, QStringLiteral("GoogleMapsURL"), DefaultGoogleMapsURL());
    post.KMMEnabled = ini.ReadBool(Contents, QStringLiteral("KMMEnabled"), false);
    post.KmmTemplate = LoadTemplate(ini.ReadString(Contents, QStringLiteral("KMMBody"), DefaultKmmBody()));
    program.ResumeWithinMinutes = qMax(0, ini.ReadInteger(Contents, QStringLiteral("ResumeWithinMinutes"), 10));
    TConditionSettings& stored = settings.Conditions;
    stored.ConEnabled = ini.ReadBool(MainForm, QStringLiteral("ConEnabled"), false);
    stored.Own.Keiho = ini.ReadBool(MainForm, QStringLiteral("SendOnlyOnKeiho"), false);
    stored.Own.Mag = ini.ReadInteger(MainForm, QStringLiteral("ConMagValue"), 10);
    stored.Own.Shindo = ini.ReadInteger(MainForm, QStringLiteral("ConShindoValue"), 7);
    stored.UseSeismoorCondition = ini.ReadBool(MainForm, QStringLiteral("UseSeismoorCondition"), true);
    stored.Own.MagEnabled = ini.ReadBool(MainForm, QStringLiteral("MagEnabled"), false);
    stored.Own.ShindoEnabled = ini.ReadBool(MainForm, QStringLiteral("ShindoEnabled"), true);
    TMisskeySettings& misskey = settings.Misskey;
    post.XEnabled = ini.ReadBool(Contents, QStringLiteral("XEnabled"), true);
    post.XAltText = ini.ReadBool(Contents, QStringLiteral("XAltText"), false);
    misskey.Enabled = ini.ReadBool(Misskey, QStringLiteral("Enabled"), false);
    misskey.Server = ini.ReadString(Misskey, QStringLiteral("Server"), QString());
    const QString visibility = ini.ReadString(Misskey, QStringLiteral("Visibility"), MisskeyVisibilities().first());
    misskey.Visibility = MisskeyVisibilities().contains(visibility) ? visibility : MisskeyVisibilities().first();
    TBlueskySettings& bluesky = settings.Bluesky;
    bluesky.Enabled = ini.ReadBool(Bluesky, QStringLiteral("Enabled"), false);
    bluesky.Service = ini.ReadString(Bluesky, QStringLiteral("Service"), TBlueskySettings().Service);
    bluesky.Handle = ini.ReadString(Bluesky, QStringLiteral("Handle"), QString());
    feed::TFeedSettings& feed = settings.Feed;
    feed.Source = OneOf(ini.ReadString(Feed, QStringLiteral("Source"), feed.Source).trimmed(), feed::FeedSources());
    const int area = ini.ReadInteger(Feed, QStringLiteral("AreaCode"), feed.AreaCode);
    feed.AreaCode = area >= 0 && area < 1000 ? area : feed::TFeedSettings().AreaCode;
    feed.Training = ini.ReadBool(Feed, QStringLiteral("Training"), feed.Training);
    feed.Classification = OneOf(ini.ReadString(Feed, QStringLiteral("Classification"), feed.Classification).trimmed(),
                                feed::DmdataClassifications());
    // An address the listener cannot take stays as written: the engine says so, the window shows it.
    bridge::TBridgeSettings& bridge = settings.Bridge;
    bridge.Enabled = ini.ReadBool(Bridge, QStringLiteral("Enabled"), bridge.Enabled);
    bridge.Listen = ini.ReadString(Bridge, QStringLiteral("Listen"), bridge.Listen).trimmed();
    return settings;
}

void WriteSettings(TIniFile& ini, const TSettings& settings)
{
    const TPostSettings& post = settings.Post;
    const TProgramSettings& program = settings.Program;
    const TConditionSettings& stored = settings.Conditions;
    ini.WriteInteger(MainForm, QStringLiteral("Left"), program.Left);
    ini.WriteInteger(MainForm, QStringLiteral("Top"), program.Top);
    ini.WriteString(MainForm, QStringLiteral("AccessToken"), StoreKeptValue(program.AccessToken));
    ini.WriteString(MainForm, QStringLiteral("AccessTokenSecret"), StoreKeptValue(program.AccessTokenSecret));
    ini.WriteBool(Contents, QStringLiteral("EEWEnabled"), post.EEWEnabled);
    ini.WriteString(Contents, QStringLiteral("Body"), StoreTemplate(post.EewTemplate));
    ini.WriteBool(Contents, QStringLiteral("ReplyThread"), post.ReplyThread);
    ini.WriteBool(Contents, QStringLiteral("SignificantOnly"), post.SignificantOnly);
    ini.WriteBool(Contents, QStringLiteral("QuotaReserve"), post.Reserve.Enabled);
    ini.WriteInteger(Contents, QStringLiteral("QuotaReserveSize"), post.Reserve.Size);
    ini.WriteBool(Contents, QStringLiteral("KeepConnectionWarm"), program.KeepConnectionWarm);
    ini.WriteString(Contents, QStringLiteral("GoogleMapsURL"), post.GoogleMapsURL);
    ini.WriteBool(Contents, QStringLiteral("KMMEnabled"), post.KMMEnabled);
    ini.WriteString(Contents, QStringLiteral("KMMBody"), StoreTemplate(post.KmmTemplate));
    ini.WriteInteger(Contents, QStringLiteral("ResumeWithinMinutes"), program.ResumeWithinMinutes);
    ini.WriteBool(MainForm, QStringLiteral("ConEnabled"), stored.ConEnabled);
    ini.WriteBool(MainForm, QStringLiteral("SendOnlyOnKeiho"), stored.Own.Keiho);
    ini.WriteInteger(MainForm, QStringLiteral("ConMagValue"), stored.Own.Mag);
    ini.WriteInteger(MainForm, QStringLiteral("ConShindoValue"), stored.Own.Shindo);
    ini.WriteBool(MainForm, QStringLiteral("UseSeismoorCondition"), stored.UseSeismoorCondition);
    ini.WriteBool(MainForm, QStringLiteral("MagEnabled"), stored.Own.MagEnabled);
    ini.WriteBool(MainForm, QStringLiteral("ShindoEnabled"), stored.Own.ShindoEnabled);
    ini.WriteBool(Contents, QStringLiteral("XEnabled"), post.XEnabled);
    ini.WriteBool(Contents, QStringLiteral("XAltText"), post.XAltText);
    ini.WriteBool(Misskey, QStringLiteral("Enabled"), settings.Misskey.Enabled);
    ini.WriteString(Misskey, QStringLiteral("Server"), settings.Misskey.Server);
    ini.WriteString(Misskey, QStringLiteral("Visibility"), settings.Misskey.Visibility);
    ini.WriteBool(Bluesky, QStringLiteral("Enabled"), settings.Bluesky.Enabled);
    ini.WriteString(Bluesky, QStringLiteral("Service"), settings.Bluesky.Service);
    ini.WriteString(Bluesky, QStringLiteral("Handle"), settings.Bluesky.Handle);
    ini.WriteString(Feed, QStringLiteral("Source"), settings.Feed.Source);
    ini.WriteInteger(Feed, QStringLiteral("AreaCode"), settings.Feed.AreaCode);
    ini.WriteBool(Feed, QStringLiteral("Training"), settings.Feed.Training);
    ini.WriteString(Feed, QStringLiteral("Classification"), settings.Feed.Classification);
    ini.WriteBool(Bridge, QStringLiteral("Enabled"), settings.Bridge.Enabled);
    ini.WriteString(Bridge, QStringLiteral("Listen"), settings.Bridge.Listen);
}

} // namespace tremlark

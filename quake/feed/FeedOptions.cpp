/*
 * Builds the feed options from their defaults and overrides them with environment variables that
 * are set and not blank. Each host is checked while reading, and a bad one throws
 * std::runtime_error naming its variable, so no half-valid options are returned.
 */
#include "quake/feed/FeedOptions.h"

#include "wrenhttp/HttpsOrigin.h"

#include <QSysInfo>
#include <QUrl>

#include <cstdlib>
#include <stdexcept>

namespace tremlark::feed {
namespace {

// Unset and blank both come back empty, which callers take as "keep the default".
QString Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

QString HttpsHost(const char* variable, const QString& value)
{
    const auto origin = wrenpost::HttpsOrigin(value.toStdString());
    if (!origin)
        throw std::runtime_error(std::string(variable) + ": not an https host: " + value.toStdString());
    return QString::fromStdString(*origin);
}

QString WssHost(const char* variable, const QString& value)
{
    const QUrl url(value, QUrl::StrictMode);
    // Only scheme, host and an optional port may be given. A lone "/" is accepted and removed from
    // the result.
    const bool bare = url.path().isEmpty() || url.path() == QStringLiteral("/");
    if (!url.isValid() || url.scheme() != QStringLiteral("wss") || url.host().isEmpty() || !bare || url.hasQuery() ||
        url.hasFragment() || !url.userInfo().isEmpty())
        throw std::runtime_error(std::string(variable) + ": not a wss host: " + value.toStdString());
    return url.toString(QUrl::RemovePath | QUrl::StripTrailingSlash);
}

} // namespace

QString MachineAppName()
{
    QString name = QStringLiteral("Tremlark@");
    for (const QChar c : QSysInfo::machineHostName())
        if (c.unicode() > 0x20 && c.unicode() < 0x7f)
            name += c;
    return name.left(24); // the service's limit, in bytes: the name is ASCII
}

TFeedOptions FeedOptionsFromEnvironment()
{
    TFeedOptions options;
    options.AppName = MachineAppName();
    if (const QString api = Variable("WRENPOST_DMDATA_API_HOST"); !api.isEmpty())
        options.DmdataApiHost = HttpsHost("WRENPOST_DMDATA_API_HOST", api);
    if (const QString ws = Variable("WRENPOST_DMDATA_WS_HOSTS"); !ws.isEmpty()) {
        // The variable replaces the default hosts instead of adding to them.
        options.DmdataWsHosts.clear();
        for (const QString& host : ws.split(u',', Qt::SkipEmptyParts))
            if (!host.trimmed().isEmpty())
                options.DmdataWsHosts << WssHost("WRENPOST_DMDATA_WS_HOSTS", host.trimmed());
        // A value such as "," names no host; it throws rather than leave the list empty.
        if (options.DmdataWsHosts.isEmpty())
            throw std::runtime_error("WRENPOST_DMDATA_WS_HOSTS: no host in " + ws.toStdString());
    }
    if (const QString p2p = Variable("WRENPOST_P2PQUAKE_HOST"); !p2p.isEmpty())
        options.P2pquakeHost = HttpsHost("WRENPOST_P2PQUAKE_HOST", p2p);
    return options;
}

} // namespace tremlark::feed

/*
 * Starts a keeper that probes one host, and turns a failed start into a logged null, so callers
 * must cope with having no keeper.
 */
#include "WarmHost.h"

#include "quake/TremlarkLog.h"

#include <exception>

namespace tremlark {

std::unique_ptr<wrenpost::TConnectionKeeper> KeepHostWarm(const std::shared_ptr<wrenpost::TConnectionPool>& pool,
                                                          const std::string& host, const char* probePath,
                                                          const wrenpost::TKeepWarmSettings& settings,
                                                          const QString& place)
{
    if (!settings.Enabled)
        return nullptr;
    try {
        // Its lines name the host and its trouble, never a credential: the probe carries none.
        return std::make_unique<wrenpost::TConnectionKeeper>(
            pool, std::vector<wrenpost::TKeptHost>{{host, host + probePath}}, settings,
            [place](const std::string& text) { WriteInfoLog(place, QString::fromStdString(text)); });
    } catch (const std::exception& e) {
        WriteErrorLog(place, QString::fromUtf8(e.what()));
        return nullptr;
    }
}

} // namespace tremlark

#include "wrenpost2/ServiceHosts.h"

#include <cstdlib>

namespace wrenpost {

namespace {

std::string HostSetting(const char* variable, const char* buildDefault)
{
    const char* value = std::getenv(variable);
    std::string host = value && *value ? value : buildDefault;
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}

} // namespace

std::string ApiHost()
{
    return HostSetting("WRENPOST_API_HOST", WRENPOST_DEFAULT_API_HOST);
}

std::string UploadHost()
{
    return HostSetting("WRENPOST_UPLOAD_HOST", WRENPOST_DEFAULT_UPLOAD_HOST);
}

std::string SiteHost()
{
    return HostSetting("WRENPOST_SITE_HOST", WRENPOST_DEFAULT_SITE_HOST);
}

} // namespace wrenpost

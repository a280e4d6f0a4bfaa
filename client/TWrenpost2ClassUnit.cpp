#include "wrenpost2/TWrenpost2ClassUnit.h"

#include "ConnectionKeeper.h"
#include "Reports.h"
#include "wrenpost2/ServiceHosts.h"

namespace wrenpost {

namespace {

TMediaUploadApi InitialMediaUploadApi(const THostSettings& host)
{
    try {
        return MediaUploadApiFromEnvironment();
    } catch (const std::exception& e) {
        ReportError(host, "TWrenpost2.MediaUploadApi", std::string(e.what()) + "; v1.1 is used");
        return TMediaUploadApi::v1_1;
    }
}

} // namespace

TWrenpost2::TWrenpost2(THostSettings Host)
    : FHostSettings(std::move(Host)), FMediaUploadApi(InitialMediaUploadApi(FHostSettings))
{}

TWrenpost2::~TWrenpost2() = default;

void TWrenpost2::SetMediaUploadApi(TMediaUploadApi api)
{
    FMediaUploadApi = api;
    try {
        RestartKeeper(); // the upload host is kept warm only for v1.1
    } catch (const std::exception& e) {
        ReportError(FHostSettings, "TWrenpost2.KeepWarm", e.what());
    }
}

void TWrenpost2::SetKeepWarm(const TKeepWarmSettings& settings)
{
    FKeepWarm = settings;
    RestartKeeper();
}

void TWrenpost2::RestartKeeper()
{
    FKeeper.reset();
    if (!FKeepWarm.Enabled)
        return;
    std::vector<std::string> hosts{ApiHost()};
    if (FMediaUploadApi == TMediaUploadApi::v1_1 && UploadHost() != hosts.front())
        hosts.push_back(UploadHost());
    FKeeper = std::make_unique<TConnectionKeeper>(FPool, std::move(hosts), FKeepWarm, FHostSettings);
}

} // namespace wrenpost

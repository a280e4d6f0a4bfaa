#include "wrenpost2/TWrenpost2ClassUnit.h"

#include "Reports.h"
#include "wrenhttp/ConnectionKeeper.h"
#include "wrenpost2/ServiceHosts.h"

namespace wrenpost {

namespace {

// Public and unauthenticated on the service: it counts against no limit, and its HEAD is small.
constexpr const char* KeepWarmPath = "/2/openapi.json";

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
    const std::string api = ApiHost(), upload = UploadHost();
    std::vector<TKeptHost> hosts{{api, api + KeepWarmPath}};
    if (FMediaUploadApi == TMediaUploadApi::v1_1 && upload != api)
        hosts.push_back({upload, upload + KeepWarmPath});
    // A copy of the settings: the keeper's thread reports while this object's may be changed.
    TKeeperReport report = [host = FHostSettings](const std::string& text) {
        ReportInfo(host, "TWrenpost2.KeepWarm", text);
    };
    FKeeper = std::make_unique<TConnectionKeeper>(FPool, std::move(hosts), FKeepWarm, std::move(report));
}

} // namespace wrenpost

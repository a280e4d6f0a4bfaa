#include "wrenpost2/HostSettings.h"

#include <atomic>

namespace wrenpost {

namespace {

std::atomic<TLibraryConfig> g_config{TLibraryConfig::Posting};

} // namespace

void SetLibraryConfig(TLibraryConfig config)
{
    g_config = config;
}

TLibraryConfig LibraryConfig()
{
    return g_config;
}

bool IsPostingConfig()
{
    return g_config == TLibraryConfig::Posting;
}

} // namespace wrenpost

/*
 * Pairs a library configuration with its log outputs: writers for posting, a list for the demo.
 */
#include "wrenpost2/HostSettings.h"

namespace wrenpost {

THostSettings PostingHostSettings(TLogWriter error, TLogWriter info)
{
    return {TLibraryConfig::Posting, {std::move(error), std::move(info), nullptr}};
}

THostSettings DemoHostSettings(TLogList* list)
{
    return {TLibraryConfig::Demo, {nullptr, nullptr, list}};
}

} // namespace wrenpost

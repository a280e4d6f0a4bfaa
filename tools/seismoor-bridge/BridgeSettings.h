#pragma once

#include "quake/link/BridgeFrame.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace seismoorbridge {

// Where the engine listens.
struct TEngineAddress
{
    std::string Host;
    std::uint16_t Port = 0;

    std::string Text() const; // HOST:PORT, an IPv6 host in brackets
};

// HOST:PORT ("[::1]:PORT" for an IPv6 address), the port 1 to 65535; nothing for anything else.
std::optional<TEngineAddress> ParseEngineAddress(std::string_view text);

class EBridgeSettingsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// seismoor-bridge.ini: `[Link]` `Engine=HOST:PORT`. Names are matched regardless of case, as the
// system's own settings files are; lines starting with ';' or '#' are comments.
struct TBridgeSettings
{
    TEngineAddress Engine{tremlark::bridge_link::DefaultAddress, tremlark::bridge_link::DefaultPort};
};

// The settings of `path`; the defaults when the file does not exist. Throws EBridgeSettingsError
// for a file that cannot be read or an Engine that is not HOST:PORT.
TBridgeSettings LoadBridgeSettings(const std::filesystem::path& path);
// The same from the file's text.
TBridgeSettings ParseBridgeSettings(std::string_view text);

} // namespace seismoorbridge

#pragma once

#include "emulator/Emulator.h"

#include <functional>
#include <memory>

namespace emulator {

class TBlueskyService;
class TMediaUploads;
class TMisskeyService;
class TOAuthServer;
class TTweetService;

// The paths the built-in services answer, each bound to its handler.
void WireOAuthEndpoints(TEmulator& emulator, const std::shared_ptr<TOAuthServer>& server);
// Served from the start, whatever is enabled, as the service serves it to anyone.
void WireServiceDescription(TEmulator& emulator);
// The users/me answer asks for the OAuth service current at the time of the request.
void WireApiEndpoints(TEmulator& emulator, const std::shared_ptr<TMediaUploads>& uploads,
                      const std::shared_ptr<TTweetService>& posts,
                      std::function<std::shared_ptr<TOAuthServer>()> currentOAuth);
void WireMisskeyEndpoints(TEmulator& emulator, const std::shared_ptr<TMisskeyService>& service);
void WireBlueskyEndpoints(TEmulator& emulator, const std::shared_ptr<TBlueskyService>& service);

} // namespace emulator

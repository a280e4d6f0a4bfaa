#pragma once

#include "Emulator.h"

#include <functional>
#include <memory>

namespace emulator {

class MediaUploads;
class OAuthServer;
class TweetService;

// The paths the built-in services answer, each bound to its handler.
void WireOAuthEndpoints(Emulator& emulator, const std::shared_ptr<OAuthServer>& server);
// The users/me answer asks for the OAuth service current at the time of the request.
void WireApiEndpoints(Emulator& emulator, const std::shared_ptr<MediaUploads>& uploads,
                      const std::shared_ptr<TweetService>& posts,
                      std::function<std::shared_ptr<OAuthServer>()> currentOAuth);

} // namespace emulator

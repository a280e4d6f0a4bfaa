#pragma once

#include "emulator/Emulator.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <string>

namespace testsupport {

// What a user sees after pressing the OAuth 1.0a authorize page's button at authorizeUrl: the PIN
// ("" when the page shows none). baseUrl is the emulator's.
std::string PinOnPage(const std::string& baseUrl, const std::string& authorizeUrl);

// Opens an OAuth 2.0 authorize URL as a browser would and presses its button (which posts the same
// address); the address it was sent back to ("" when none). The redirect URI must be the server's
// /home. Forgets the requests the server recorded before.
std::string RedirectedUrl(emulator::TEmulator& server, const std::string& authorizeUrl);

// The OAuth 1.0a credentials through the PIN flow; true when the client is authorised.
bool AuthorizeV1(wrenpost::TWrenpost2& client, const emulator::TOAuthSettings& app, const std::string& baseUrl);

// Both credential sets through the library's own flows; true when both are authorised. The
// application's redirect URI must be the server's /home. Forgets the requests the server recorded.
bool AuthorizeBoth(wrenpost::TWrenpost2& client, emulator::TEmulator& server, const emulator::TOAuthSettings& app);

} // namespace testsupport

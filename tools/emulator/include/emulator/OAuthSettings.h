#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace emulator {

// The account every authorisation is granted for.
struct TOAuthUser
{
    std::string Id = "1402865101593690112";
    std::string ScreenName = "wrenpost_tester";
    std::string Name = "Wrenpost Tester";
};

// The registered application and how the emulated user answers. The defaults are the bundled
// test credentials of the executable.
struct TOAuthSettings
{
    std::string ConsumerKey = "wrenpostEmulatorConsumerKey";
    std::string ConsumerSecret = "wrenpostEmulatorConsumerSecret0123456789";
    std::string ClientId = "wrenpostEmulatorClientId";
    std::string ClientSecret = "wrenpostEmulatorClientSecret0123456789abcdef";
    std::string RedirectUri = "https://127.0.0.1/home"; // compared exactly
    std::string FixedPin;                               // empty: a fresh random 7-digit PIN per request token
    bool Deny = false;                // the user refuses: no PIN is shown, OAuth 2.0 redirects with access_denied
    bool GrantNoRefreshToken = false; // token responses never carry a refresh_token
    TOAuthUser User;                  // signs in at the authorise pages until another one does (TEmulator::SignInAs)
    std::function<std::chrono::system_clock::time_point()> Clock; // empty: the system clock
};

// Which kind of token signed an OAuth 1.0a request.
enum class TOAuth1Token
{
    None,
    Request,
    Access
};

struct TOAuth1Check
{
    bool Valid = false;
    TOAuth1Token Token = TOAuth1Token::None;
    std::string Failure; // why it was refused; never holds a secret or token
};

enum class BearerState
{
    Missing, // no "Authorization: Bearer" header
    Unknown,
    Expired,
    Valid
};

struct TBearerCheck
{
    BearerState State = BearerState::Missing;
    std::string Scope; // as granted, blank-separated
    TOAuthUser User;   // whom the token was granted for; the default when it is not known
};

// Whether a nonce seen before is refused. The chunked media upload sends one signed header with
// every request of the upload, so its endpoint has to let a repeat through.
enum class TNonceRule
{
    RefuseRepeated,
    AllowRepeated
};

} // namespace emulator

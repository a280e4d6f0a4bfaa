#pragma once

#include "emulator/Emulator.h"

#include <chrono>
#include <string>
#include <string_view>

namespace emulator {

// The errors the Misskey endpoints give, each with the server's code, id and usual status.
enum class TMisskeyError
{
    CredentialRequired,   // 401
    AuthenticationFailed, // 401
    InvalidParam,         // 400
    NoSuchFile,           // 400
    NoSuchReplyTarget,    // 400
    NoSuchNote,           // 400
    AccessDenied,         // 400
    RateLimitExceeded,    // 429
    InternalError         // 500
};

// A JSON answer as the server sends it.
TCannedResponse MisskeyJson(int status, std::string body);
// {"error":{"message","code","id","kind"}} with the error's usual status; detail, when given,
// goes along as "info":{"reason":...}.
TCannedResponse MisskeyRefusal(TMisskeyError error, std::string_view detail = {});
// The error document for a status a fault plays.
TCannedResponse MisskeyFaultAnswer(int status);

// "2024-05-01T12:34:56.789Z"
std::string IsoTime(std::chrono::system_clock::time_point moment);

} // namespace emulator

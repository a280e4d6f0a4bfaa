#pragma once

#include "MultipartBody.h"
#include "emulator/Emulator.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace emulator {

// A request to a Misskey endpoint as read: its token and its parameters, or why it cannot be read.
struct TMisskeyRequest
{
    std::optional<std::string> Token;                 // the "Authorization: Bearer" token, else the parameter "i"
    nlohmann::json Params = nlohmann::json::object(); // multipart text fields as strings
    std::optional<TFormPart> File;                    // multipart: the first file part
    std::optional<TCannedResponse> Refusal;
};

// A POST with a JSON object for its body.
TMisskeyRequest ReadJsonRequest(const TRecordedRequest& request);
// A POST of multipart/form-data. Only the fields before the file count: the server reads the
// parts as they stream in and takes the fields it has when the file begins.
TMisskeyRequest ReadMultipartRequest(const TRecordedRequest& request);

// Nothing when the token is the valid one, or absent where none is required; else the refusal.
std::optional<TCannedResponse> RefusedToken(const TMisskeyRequest& request, std::string_view validToken, bool required);

} // namespace emulator

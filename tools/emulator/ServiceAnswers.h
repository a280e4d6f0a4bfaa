#pragma once

#include "emulator/Emulator.h"

#include <string>
#include <string_view>

namespace emulator {

// Answers shaped like the service's own.
TCannedResponse JsonAnswer(int status, std::string body);
TCannedResponse FormTextAnswer(int status, std::string body);
// A small page; title and text are escaped here.
TCannedResponse HtmlPage(int status, std::string_view title, std::string_view text, std::string_view extraHtml = {});
TCannedResponse Redirect(std::string location);

// {"errors":[{"code":N,"message":"..."}]}
TCannedResponse ApiErrors(int status, int code, std::string_view message);
// The media upload's refusal: {"request":"/1.1/media/upload.json","error":"..."}
TCannedResponse UploadError(int status, std::string_view message);
// A v2 request whose parameters are invalid: {"errors":[{"message":"..."}],"title":"Invalid Request",...}
TCannedResponse InvalidRequest(std::string_view message);

// The answer to a path nothing serves.
TCannedResponse PageNotFound();
// A small API description, served without authorisation: a cheap request that keeps a
// connection warm.
TCannedResponse OpenApiDocument();

// {"error":"...","error_description":"..."}
TCannedResponse OAuth2Error(int status, std::string_view error, std::string_view description);

} // namespace emulator

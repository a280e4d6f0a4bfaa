/*
 * Builds the JSON answers of the Misskey endpoints and the timestamps inside them. A refusal takes
 * its usual status, text, code and id from one table, while a played fault keeps the status it was
 * given and borrows the document of a matching error. Both end in the same envelope that
 * successful answers use. Nothing here holds state, so calls may come in any order and from any
 * thread.
 */
#include "MisskeyAnswers.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace emulator {
namespace {

// Plain pointers are enough because FactsOf fills them with string literals, which live as long as
// the program.
struct TErrorFacts
{
    int Status;
    const char* Message;
    const char* Code;
    const char* Id;
    const char* Kind;
};

TErrorFacts FactsOf(TMisskeyError error)
{
    switch (error) {
    case TMisskeyError::CredentialRequired:
        return {401, "Credential required.", "CREDENTIAL_REQUIRED", "1384574d-a912-4b81-8601-c7b1c4085df1", "client"};
    case TMisskeyError::AuthenticationFailed:
        return {401, "Authentication failed. Please ensure your token is correct.", "AUTHENTICATION_FAILED",
                "b0a7f5f8-dc2f-4171-b91f-de88ad238e14", "client"};
    case TMisskeyError::InvalidParam:
        return {400, "Invalid param.", "INVALID_PARAM", "3d81ceae-475f-4600-b2a8-2bc116157532", "client"};
    case TMisskeyError::NoSuchFile:
        return {400, "Some files are not found.", "NO_SUCH_FILE", "b6992544-63e7-67f0-fa7f-32444b1b5306", "client"};
    case TMisskeyError::NoSuchReplyTarget:
        return {400, "No such reply target.", "NO_SUCH_REPLY_TARGET", "749ee0f6-d3da-459a-bf02-282e2da4292c", "client"};
    case TMisskeyError::NoSuchNote:
        return {400, "No such note.", "NO_SUCH_NOTE", "490be23f-8c1f-4796-819f-94cb4f9d1630", "client"};
    case TMisskeyError::AccessDenied:
        return {400, "Access denied.", "ACCESS_DENIED", "fe8d7103-0ea8-4ec3-814d-f8b401dc69e9", "client"};
    case TMisskeyError::RateLimitExceeded:
        return {429, "Rate limit exceeded. Please try again later.", "RATE_LIMIT_EXCEEDED",
                "d5826d14-3982-4d2e-8011-b9e9f02499ef", "client"};
    case TMisskeyError::InternalError:
        break;
    }
    // InternalError leaves the switch by break and ends here, so a value outside the enumeration
    // would also get a complete answer.
    return {500, "Internal error occurred. Please contact us if the error persists.", "INTERNAL_ERROR",
            "5d37dbcb-891e-41ca-a3d6-e690c97775ac", "server"};
}

// The status comes apart from the error's facts so that a fault can send 503 with the
// INTERNAL_ERROR body, whose usual status is 500.
TCannedResponse Document(int status, TMisskeyError error, std::string_view detail)
{
    const TErrorFacts facts = FactsOf(error);
    nlohmann::ordered_json body;
    body["error"]["message"] = facts.Message;
    body["error"]["code"] = facts.Code;
    body["error"]["id"] = facts.Id;
    body["error"]["kind"] = facts.Kind;
    if (!detail.empty())
        body["error"]["info"]["reason"] = detail;
    // dump() without an error handler throws on invalid UTF-8, so detail must be valid.
    return MisskeyJson(status, body.dump());
}

} // namespace

TCannedResponse MisskeyJson(int status, std::string body)
{
    TCannedResponse answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "private, max-age=0"}};
    answer.Body = std::move(body);
    return answer;
}

TCannedResponse MisskeyRefusal(TMisskeyError error, std::string_view detail)
{
    return Document(FactsOf(error).Status, error, detail);
}

TCannedResponse MisskeyFaultAnswer(int status)
{
    // Statuses not named below keep this choice: 404 goes out as 404 with INVALID_PARAM.
    TMisskeyError error = TMisskeyError::InvalidParam;
    if (status == 401)
        error = TMisskeyError::AuthenticationFailed;
    else if (status == 429)
        error = TMisskeyError::RateLimitExceeded;
    else if (status >= 500)
        error = TMisskeyError::InternalError;
    return Document(status, error, {});
}

std::string IsoTime(std::chrono::system_clock::time_point moment)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    const std::size_t written = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    const int millis = static_cast<int>(ms % 1000);
    // strftime has no field for milliseconds, so the three digits are built by hand with leading
    // zeros: 7 gives ".007Z". The array has no terminating null, hence the explicit length below.
    const char digits[] = {'.', char('0' + millis / 100), char('0' + millis / 10 % 10), char('0' + millis % 10), 'Z'};
    return std::string(text, written) + std::string(digits, sizeof digits);
}

} // namespace emulator

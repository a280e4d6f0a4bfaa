/*
 * Reads a recorded HTTP request into a token and parameters, from either a JSON or a multipart
 * body, and judges the token. A reader reports trouble through Refusal, so callers must look at
 * that first and only then pass the result to RefusedToken. Both readers share the same token
 * lookup, which runs last because it may need the parsed parameters.
 */
#include "MisskeyRequest.h"

#include "MisskeyAnswers.h"
#include "OAuthCrypto.h"
#include "WireText.h"

namespace emulator {
namespace {

constexpr std::string_view BearerPrefix = "Bearer "; // matched with its case, as the server does

TMisskeyRequest Refused(std::string_view reason, int status = 400)
{
    TMisskeyRequest read;
    read.Refusal = MisskeyRefusal(TMisskeyError::InvalidParam, reason);
    // Replaces the usual 400 of InvalidParam, so a wrong method goes out as 405 with the same
    // error document.
    read.Refusal->Status = status;
    return read;
}

// The header wins over the body, as on the server; an "i" that is not text makes the request unreadable.
void TakeToken(const TRecordedRequest& request, TMisskeyRequest& read)
{
    const std::string* authorization = FindHeader(request.Headers, "Authorization");
    // rfind from position 0 only tests the start. "Bearer abc" gives "abc"; "bearer abc" or
    // another scheme falls through to "i".
    if (authorization && authorization->rfind(BearerPrefix, 0) == 0) {
        read.Token = authorization->substr(BearerPrefix.size());
        return;
    }
    const auto i = read.Params.find("i");
    if (i == read.Params.end() || i->is_null())
        return;
    // The assignment replaces the whole result, parsed parameters included. With a bearer header
    // this is not reached, so a bad "i" then goes unnoticed.
    if (!i->is_string())
        read = Refused("i must be a string");
    else
        read.Token = i->get<std::string>();
}

} // namespace

TMisskeyRequest ReadJsonRequest(const TRecordedRequest& request)
{
    if (request.Method != "POST")
        return Refused("only POST is served", 405);
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    if (!type || !StartsWithNoCase(*type, "application/json"))
        return Refused("the body must be application/json");
    TMisskeyRequest read;
    // The false turns exceptions off: a syntax error yields a discarded value, tested next
    // together with valid JSON such as [] that is not an object.
    read.Params = nlohmann::json::parse(request.Body, nullptr, false);
    if (read.Params.is_discarded() || !read.Params.is_object())
        return Refused("the body is not a JSON object");
    TakeToken(request, read);
    return read;
}

TMisskeyRequest ReadMultipartRequest(const TRecordedRequest& request)
{
    if (request.Method != "POST")
        return Refused("only POST is served", 405);
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    const auto boundary = type ? MultipartBoundary(*type) : std::nullopt;
    if (!boundary)
        return Refused("the body must be multipart/form-data");
    TMisskeyRequest read;
    try {
        for (const TFormPart& part : ParseMultipart(request.Body, *boundary)) {
            if (part.FileName) {
                read.File = part;
                break;
            }
            // The first value of a repeated field is kept; later ones are ignored.
            if (!read.Params.contains(part.Name))
                read.Params[part.Name] = std::string(part.Data);
        }
    } catch (const std::runtime_error& error) {
        return Refused(std::string("malformed multipart body: ") + error.what());
    }
    TakeToken(request, read);
    return read;
}

std::optional<TCannedResponse> RefusedToken(const TMisskeyRequest& request, std::string_view validToken, bool required)
{
    // An absent token and a wrong one get different errors. An optional token must still be right
    // when sent, so after this check a present token is the valid one.
    if (!request.Token)
        return required ? std::optional(MisskeyRefusal(TMisskeyError::CredentialRequired)) : std::nullopt;
    if (!SameText(*request.Token, validToken))
        return MisskeyRefusal(TMisskeyError::AuthenticationFailed);
    return std::nullopt;
}

} // namespace emulator

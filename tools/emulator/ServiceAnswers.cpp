#include "ServiceAnswers.h"

#include "WireText.h"

#include <nlohmann/json.hpp>

namespace emulator {

TCannedResponse JsonAnswer(int status, std::string body)
{
    TCannedResponse answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "application/json;charset=utf-8"}, {"Cache-Control", "no-store"}};
    answer.Body = std::move(body);
    return answer;
}

TCannedResponse FormTextAnswer(int status, std::string body)
{
    TCannedResponse answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    answer.Body = std::move(body);
    return answer;
}

TCannedResponse HtmlPage(int status, std::string_view title, std::string_view text, std::string_view extraHtml)
{
    TCannedResponse answer;
    answer.Status = status;
    answer.Headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
    answer.Body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
                  "</title></head>\n<body><h1>" + HtmlEscape(title) + "</h1>\n<p>" + HtmlEscape(text) + "</p>\n" +
                  std::string(extraHtml) + "</body></html>\n";
    return answer;
}

TCannedResponse Redirect(std::string location)
{
    TCannedResponse answer;
    answer.Status = 302;
    answer.Headers = {{"Location", std::move(location)}, {"Cache-Control", "no-store"}};
    return answer;
}

TCannedResponse ApiErrors(int status, int code, std::string_view message)
{
    nlohmann::ordered_json body;
    body["errors"] = nlohmann::ordered_json::array({{{"code", code}, {"message", message}}});
    return JsonAnswer(status, body.dump());
}

TCannedResponse UploadError(int status, std::string_view message)
{
    nlohmann::ordered_json body;
    body["request"] = "/1.1/media/upload.json";
    body["error"] = message;
    return JsonAnswer(status, body.dump());
}

TCannedResponse InvalidRequest(std::string_view message)
{
    nlohmann::ordered_json body;
    body["errors"] = nlohmann::ordered_json::array({{{"message", message}}});
    body["title"] = "Invalid Request";
    body["detail"] = "One or more parameters to your request was invalid.";
    body["type"] = "https://api.twitter.com/2/problems/invalid-request";
    return JsonAnswer(400, body.dump());
}

TCannedResponse PageNotFound()
{
    TCannedResponse response;
    response.Status = 404;
    response.Headers = {{"Content-Type", "application/json; charset=utf-8"}};
    response.Body = R"({"errors":[{"message":"Sorry, that page does not exist","code":34}]})";
    return response;
}

TCannedResponse OpenApiDocument()
{
    nlohmann::ordered_json body;
    body["openapi"] = "3.0.0";
    body["info"] = {{"title", "API v2"}, {"version", "2.0"}};
    body["paths"] = nlohmann::ordered_json::object();
    TCannedResponse answer;
    answer.Headers = {{"Content-Type", "application/json"}};
    answer.Body = body.dump();
    return answer;
}

TCannedResponse OAuth2Error(int status, std::string_view error, std::string_view description)
{
    nlohmann::ordered_json body;
    body["error"] = error;
    body["error_description"] = description;
    return JsonAnswer(status, body.dump());
}

} // namespace emulator

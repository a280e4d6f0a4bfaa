#include "misskey/MisskeyClient.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace misskey {

namespace {

template <typename Exchange> TMisskeyExchange Run(Exchange exchange)
{
    TMisskeyExchange result;
    try {
        wrenpost::THttpResponse response = exchange();
        result.Status = response.StatusCode;
        result.Body = std::move(response.Body);
        result.Headers = std::move(response.Headers);
    } catch (const std::exception& e) {
        result.Failure = e.what();
    }
    return result;
}

} // namespace

TMisskeyClient::TMisskeyClient(TMisskeyAccount account, std::shared_ptr<wrenpost::TConnectionPool> pool)
    : FAccount(std::move(account)), FPool(std::move(pool))
{}

std::unique_ptr<wrenpost::THttpClient> TMisskeyClient::NewClient(long timeLimitMs) const
{
    auto client = wrenpost::NewHttpClient(FPool);
    client->SetTimeLimit(timeLimitMs);
    if (FAbort)
        client->SetAbortFlag(FAbort);
    return client;
}

TMisskeyExchange TMisskeyClient::PostJson(const std::string& endpoint, const std::string& body, long timeLimitMs) const
{
    return Run([&] {
        auto client = NewClient(timeLimitMs);
        client->SetContentType("application/json");
        return client->Post(FAccount.Server + endpoint, body);
    });
}

TMisskeyExchange TMisskeyClient::Meta(long timeLimitMs) const
{
    return PostJson("/api/meta", R"({"detail":false})", timeLimitMs);
}

TMisskeyExchange TMisskeyClient::Account(long timeLimitMs) const
{
    return PostJson("/api/i", nlohmann::json{{"i", FAccount.Token}}.dump(), timeLimitMs);
}

TMisskeyExchange TMisskeyClient::LatestNotes(const std::string& accountId, int count, long timeLimitMs) const
{
    const nlohmann::json body = {{"i", FAccount.Token}, {"userId", accountId}, {"limit", count}, {"withReplies", true}};
    return PostJson("/api/users/notes", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    timeLimitMs);
}

TMisskeyExchange TMisskeyClient::CreateDriveFile(const std::string& path, const std::string& comment,
                                                 long timeLimitMs) const
{
    return Run([&] {
        wrenpost::TMultipartForm form;
        form.AddField("i", FAccount.Token);
        if (!comment.empty())
            form.AddField("comment", comment);
        form.AddFile("file", path);
        return NewClient(timeLimitMs)->PostMultipart(FAccount.Server + "/api/drive/files/create", form);
    });
}

TMisskeyExchange TMisskeyClient::CreateNote(const TNoteRequest& note, long timeLimitMs) const
{
    nlohmann::json body = {{"i", FAccount.Token}, {"text", note.Text}, {"visibility", note.Visibility}};
    if (!note.FileIds.empty())
        body["fileIds"] = note.FileIds;
    if (!note.ReplyId.empty())
        body["replyId"] = note.ReplyId;
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the warning.
    return PostJson("/api/notes/create", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    timeLimitMs);
}

} // namespace misskey

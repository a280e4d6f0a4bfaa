/*
 * Builds the requests to one account's Misskey server and sends each as a POST through
 * RunExchange, on a connection of the shared pool and under the common abort flag. The account's
 * token travels in the body as "i", except for Meta, which needs none. Each method sends once and
 * returns the raw exchange; retrying and reading the answer are left to the caller.
 */
#include "misskey/MisskeyClient.h"

#include <nlohmann/json.hpp>

namespace misskey {

TMisskeyClient::TMisskeyClient(TMisskeyAccount account, std::shared_ptr<wrenpost::TConnectionPool> pool)
    : FAccount(std::move(account)), FPool(std::move(pool))
{}

TMisskeyExchange TMisskeyClient::PostJson(const std::string& endpoint, const std::string& body, long timeLimitMs) const
{
    return wrenpost::RunExchange(FPool, timeLimitMs, FAbort, [&](wrenpost::THttpClient& client) {
        client.SetContentType("application/json");
        return client.Post(FAccount.Server + endpoint, body);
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

TMisskeyExchange TMisskeyClient::DeleteNote(const std::string& noteId, long timeLimitMs) const
{
    // The body is built before RunExchange, which turns only failures of the sending into text.
    // The replace handler therefore matters: by default dump throws on invalid UTF-8.
    const nlohmann::json body = {{"i", FAccount.Token}, {"noteId", noteId}};
    return PostJson("/api/notes/delete", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    timeLimitMs);
}

TMisskeyExchange TMisskeyClient::LatestNotes(const std::string& accountId, int count, long timeLimitMs) const
{
    // Replies are asked for as well, since a note looked for later may itself be a reply.
    const nlohmann::json body = {{"i", FAccount.Token}, {"userId", accountId}, {"limit", count}, {"withReplies", true}};
    return PostJson("/api/users/notes", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    timeLimitMs);
}

TMisskeyExchange TMisskeyClient::CreateDriveFile(const std::string& bytes, const std::string& type,
                                                 const std::string& fileName, const std::string& comment,
                                                 long timeLimitMs) const
{
    return wrenpost::RunExchange(FPool, timeLimitMs, FAbort, [&](wrenpost::THttpClient& client) {
        wrenpost::TMultipartForm form;
        form.AddField("i", FAccount.Token);
        if (!comment.empty())
            form.AddField("comment", comment);
        // The form holds only a pointer to the picture, so `bytes` must stay alive and unchanged
        // until PostMultipart returns; the caller's reference sees to that.
        form.AddFileBytes("file", bytes.data(), bytes.size(), fileName, type);
        return client.PostMultipart(FAccount.Server + "/api/drive/files/create", form);
    });
}

TMisskeyExchange TMisskeyClient::CreateNote(const TNoteRequest& note, long timeLimitMs) const
{
    nlohmann::json body = {{"i", FAccount.Token}, {"text", note.Text}, {"visibility", note.Visibility}};
    // Both optional keys are left out when there is nothing to say, rather than sent as an empty
    // list or an empty id.
    if (!note.FileIds.empty())
        body["fileIds"] = note.FileIds;
    if (!note.ReplyId.empty())
        body["replyId"] = note.ReplyId;
    // Invalid UTF-8 in a text becomes U+FFFD rather than failing the warning.
    return PostJson("/api/notes/create", body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    timeLimitMs);
}

} // namespace misskey

/*
 * Builds the XRPC requests to one account's service and returns the raw exchange for each, leaving
 * answers and tokens for the caller to interpret. POST methods go through Call, while the two GET
 * methods run their own exchange. All of them share the connection pool, the abort flag and the
 * time limit handling of RunExchange. The client keeps no session: tokens are passed in with each
 * request.
 */
#include "bluesky/BlueskyClient.h"

#include "wrenhttp/HttpText.h"

namespace bluesky {

namespace {

std::string JsonText(const nlohmann::json& body)
{
    // Text that is not UTF-8 becomes U+FFFD rather than failing the warning.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

TBlueskyClient::TBlueskyClient(TBlueskyAccount account, std::shared_ptr<wrenpost::TConnectionPool> pool)
    : FAccount(std::move(account)), FPool(std::move(pool))
{}

// An empty bearer sends no Authorization header, which is how CreateSession calls before any token
// exists.
TBlueskyExchange TBlueskyClient::Call(const std::string& method, const std::string& bearer,
                                      const std::string& contentType, const std::string& body, long timeLimitMs) const
{
    return wrenpost::RunExchange(FPool, timeLimitMs, FAbort, [&](wrenpost::THttpClient& client) {
        if (!bearer.empty())
            client.AddHeader("Authorization", "Bearer " + bearer);
        client.SetContentType(contentType);
        return client.Post(FAccount.Service + "/xrpc/" + method, body);
    });
}

TBlueskyExchange TBlueskyClient::CreateSession(long timeLimitMs) const
{
    const nlohmann::json body = {{"identifier", FAccount.Handle}, {"password", FAccount.AppPassword}};
    return Call("com.atproto.server.createSession", {}, "application/json", JsonText(body), timeLimitMs);
}

TBlueskyExchange TBlueskyClient::RefreshSession(const std::string& refreshJwt, long timeLimitMs) const
{
    // The refresh token takes the place of the access token as bearer, and the body is empty.
    return Call("com.atproto.server.refreshSession", refreshJwt, "application/json", {}, timeLimitMs);
}

TBlueskyExchange TBlueskyClient::GetSession(const std::string& accessJwt, long timeLimitMs) const
{
    return wrenpost::RunExchange(FPool, timeLimitMs, FAbort, [&](wrenpost::THttpClient& client) {
        client.AddHeader("Authorization", "Bearer " + accessJwt);
        return client.Get(FAccount.Service + "/xrpc/com.atproto.server.getSession");
    });
}

TBlueskyExchange TBlueskyClient::UploadBlob(const std::string& accessJwt, const std::string& bytes,
                                            const std::string& contentType, long timeLimitMs) const
{
    // The picture's bytes are the body itself, with their own content type, not wrapped in JSON.
    return Call("com.atproto.repo.uploadBlob", accessJwt, contentType, bytes, timeLimitMs);
}

TBlueskyExchange TBlueskyClient::CreateRecord(const TBlueskySession& session, const TPostRecord& post,
                                              const std::string& recordKey, long timeLimitMs) const
{
    nlohmann::json body = {
        {"repo", session.Did}, {"collection", "app.bsky.feed.post"}, {"record", PostRecordJson(post)}};
    // With a key chosen by the caller, a repeated request names the same record, and GetRecord can
    // look for it afterwards. Without one the field is left out.
    if (!recordKey.empty())
        body["rkey"] = recordKey;
    return Call("com.atproto.repo.createRecord", session.AccessJwt, "application/json", JsonText(body), timeLimitMs);
}

TBlueskyExchange TBlueskyClient::GetRecord(const std::string& did, const std::string& recordKey, long timeLimitMs) const
{
    // Sent without a token. Both values go into the query string, so they are encoded: the colons
    // of a DID become %3A.
    return wrenpost::RunExchange(FPool, timeLimitMs, FAbort, [&](wrenpost::THttpClient& client) {
        return client.Get(FAccount.Service + "/xrpc/com.atproto.repo.getRecord?repo=" + wrenpost::FormUrlEncode(did) +
                          "&collection=app.bsky.feed.post&rkey=" + wrenpost::FormUrlEncode(recordKey));
    });
}

} // namespace bluesky

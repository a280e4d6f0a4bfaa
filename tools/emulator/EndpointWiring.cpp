/*
 * Binds URL paths of the emulated services to handlers, so that a TEmulator can pass each recorded
 * request to the object that answers it. The Wire functions are independent of one another and do
 * no answering themselves. Most handlers only forward to a service; the API ones first check an
 * OAuth 1 signature or a bearer token and refuse the request before the service sees it. The
 * handlers capture shared pointers by value, which keeps the services alive as long as the
 * handlers, while the emulator is captured by reference and has to outlive them.
 */
#include "EndpointWiring.h"

#include "BlueskyService.h"
#include "MediaMetadataEndpoint.h"
#include "MediaUploads.h"
#include "MisskeyService.h"
#include "OAuthServer.h"
#include "ServiceAnswers.h"
#include "TweetService.h"
#include "UploadEndpointV1.h"
#include "UploadEndpointV2.h"

namespace emulator {

void WireOAuthEndpoints(TEmulator& emulator, const std::shared_ptr<TOAuthServer>& server)
{
    // The base URL is asked for on each request rather than once at wiring time, so a handler sees
    // the value current when it runs. Both token handlers copy this lambda and, through it, the
    // reference to the emulator.
    auto origin = [&emulator] { return emulator.BaseUrl(); };
    emulator.SetHandler("/oauth/request_token",
                        [server, origin](const TRecordedRequest& r) { return server->RequestToken(r, origin()); });
    emulator.SetHandler("/oauth/authorize", [server](const TRecordedRequest& r) { return server->AuthorizePage(r); });
    emulator.SetHandler("/oauth/access_token",
                        [server, origin](const TRecordedRequest& r) { return server->AccessToken(r, origin()); });
    emulator.SetHandler("/i/oauth2/authorize",
                        [server](const TRecordedRequest& r) { return server->AuthorizeCode(r); });
    emulator.SetHandler("/2/oauth2/token", [server](const TRecordedRequest& r) { return server->Token(r); });
    emulator.SetHandler("/home", [server](const TRecordedRequest& r) { return server->HomePage(r); });
}

void WireServiceDescription(TEmulator& emulator)
{
    emulator.SetHandler("/2/openapi.json", [](const TRecordedRequest& r) {
        // HEAD gets the same document as GET; every other method is answered as if the page did
        // not exist.
        return r.Method == "GET" || r.Method == "HEAD" ? OpenApiDocument() : PageNotFound();
    });
}

// The uploads store is shared by the upload and metadata handlers, so alt text can be set on media
// that an earlier upload request created. Each of these handlers checks authorisation itself
// before it calls its answer function.
void WireApiEndpoints(TEmulator& emulator, const std::shared_ptr<TMediaUploads>& uploads,
                      const std::shared_ptr<TTweetService>& posts,
                      std::function<std::shared_ptr<TOAuthServer>()> currentOAuth)
{
    // One signed header serves every request of an upload phase, so a repeated nonce is let through.
    auto signedUpload = [&emulator, uploads](TCannedResponse (*answer)(TMediaUploads&, const TRecordedRequest&)) {
        return [&emulator, uploads, answer](const TRecordedRequest& r) {
            const TOAuth1Check check = emulator.VerifyOAuth1(r, TNonceRule::AllowRepeated);
            // A valid signature is not enough: one made with a token of another kind than Access,
            // as during the sign-in steps, gets the same 401 with code 32 as a bad signature.
            if (!check.Valid || check.Token != TOAuth1Token::Access)
                return ApiErrors(401, 32, "Could not authenticate you.");
            return answer(*uploads, r);
        };
    };
    emulator.SetHandler("/1.1/media/upload.json", signedUpload(AnswerUploadV1));
    // All four paths share AnswerUploadV2, which receives the whole request and so can tell the
    // phases apart by its path. The asterisk stands where the media id goes.
    for (const char* path :
         {"/2/media/upload", "/2/media/upload/initialize", "/2/media/upload/*/append", "/2/media/upload/*/finalize"})
        emulator.SetHandler(path, signedUpload(AnswerUploadV2));
    // Signed like the uploads that precede it, or with the bearer token a tweet carries.
    emulator.SetHandler("/2/media/metadata", [&emulator, uploads](const TRecordedRequest& r) {
        // No nonce rule is passed here, so the default of VerifyOAuth1 applies instead of the
        // AllowRepeated that the upload handlers ask for.
        const TOAuth1Check check = emulator.VerifyOAuth1(r);
        const bool signedOk = check.Valid && check.Token == TOAuth1Token::Access;
        // The bearer token is looked at only when the signature does not pass. When both fail, the
        // client gets the bearer refusal, even if it tried to sign the request.
        if (!signedOk && emulator.CheckBearer(r).State != BearerState::Valid)
            return BearerRefused();
        return AnswerMediaMetadata(*uploads, r);
    });
    emulator.SetHandler("/2/tweets", [&emulator, posts](const TRecordedRequest& r) {
        // The author of the post is the user the bearer token belongs to; the handler takes no
        // user id from the request itself.
        const TBearerCheck bearer = emulator.CheckBearer(r);
        return bearer.State == BearerState::Valid ? posts->Post(r, bearer.User.Id) : BearerRefused();
    });
    // The callback is moved into the handler and called once per request, so replacing the OAuth
    // service later needs no new wiring. The local shared pointer keeps the server alive until the
    // answer is built.
    emulator.SetHandler("/2/users/me", [currentOAuth = std::move(currentOAuth)](const TRecordedRequest& r) {
        const auto server = currentOAuth();
        // The callback may return null. A default-constructed check then takes the place of the
        // server's, and the State test below decides on it without touching the null pointer.
        const TBearerCheck bearer = server ? server->CheckBearer(r) : TBearerCheck{};
        if (bearer.State != BearerState::Valid)
            return BearerRefused();
        return TTweetService::Me(bearer.User);
    });
}

void WireMisskeyEndpoints(TEmulator& emulator, const std::shared_ptr<TMisskeyService>& service)
{
    emulator.SetHandler("/api/meta", [service](const TRecordedRequest& r) { return service->Meta(r); });
    emulator.SetHandler("/api/drive/files/create",
                        [service](const TRecordedRequest& r) { return service->CreateFile(r); });
    emulator.SetHandler("/api/notes/create", [service](const TRecordedRequest& r) { return service->CreateNote(r); });
    emulator.SetHandler("/api/notes/delete", [service](const TRecordedRequest& r) { return service->DeleteNote(r); });
    emulator.SetHandler("/api/i", [service](const TRecordedRequest& r) { return service->Me(r); });
    emulator.SetHandler("/api/users/notes", [service](const TRecordedRequest& r) { return service->UserNotes(r); });
    emulator.SetHandler("/manifest.json", [service](const TRecordedRequest& r) { return service->Manifest(r); });
}

void WireBlueskyEndpoints(TEmulator& emulator, const std::shared_ptr<TBlueskyService>& service)
{
    emulator.SetHandler("/xrpc/com.atproto.server.createSession",
                        [service](const TRecordedRequest& r) { return service->CreateSession(r); });
    emulator.SetHandler("/xrpc/com.atproto.server.refreshSession",
                        [service](const TRecordedRequest& r) { return service->RefreshSession(r); });
    emulator.SetHandler("/xrpc/com.atproto.server.getSession",
                        [service](const TRecordedRequest& r) { return service->GetSession(r); });
    // Health is bound directly, without a lambda or the shared pointer, because it needs no
    // service instance.
    emulator.SetHandler("/xrpc/_health", &TBlueskyService::Health);
    emulator.SetHandler("/xrpc/com.atproto.repo.uploadBlob",
                        [service](const TRecordedRequest& r) { return service->UploadBlob(r); });
    emulator.SetHandler("/xrpc/com.atproto.repo.createRecord",
                        [service](const TRecordedRequest& r) { return service->CreateRecord(r); });
    emulator.SetHandler("/xrpc/com.atproto.repo.getRecord",
                        [service](const TRecordedRequest& r) { return service->GetRecord(r); });
}

} // namespace emulator

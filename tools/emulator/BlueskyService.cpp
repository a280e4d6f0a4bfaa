/*
 * Answers the XRPC calls of a one-account Bluesky server held in memory. Each handler checks the
 * method first, then the token or the input where the call needs them, and returns an error answer
 * at the first fault. CreateSession and RefreshSession hand out token pairs from FTokens, which
 * UploadBlob, CreateRecord and GetSession check requests against. Uploaded blobs must come before
 * the post that names them, since CreateRecord looks them up in FBlobs. FMutex guards the session
 * count, blobs, posts and records; token calls are made without holding it.
 */
#include "BlueskyService.h"

#include "BlueskyPostCheck.h"
#include "OAuthCrypto.h"
#include "WireText.h"
#include "XrpcAnswers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <strings.h>

namespace emulator {
namespace {

constexpr const char* PostCollection = "app.bsky.feed.post";

// Empty means the method is POST and the handler may go on.
std::optional<TCannedResponse> RefusedMethod(const TRecordedRequest& request)
{
    if (request.Method == "POST")
        return std::nullopt;
    return XrpcError(400, "InvalidRequest", "Incorrect HTTP method (" + request.Method + ") expected POST");
}

// The JSON object a procedure takes as its input, or the refusal.
nlohmann::json JsonInput(const TRecordedRequest& request, std::optional<TCannedResponse>& refusal)
{
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    if (!type || !StartsWithNoCase(*type, "application/json")) {
        refusal = XrpcError(400, "InvalidRequest", "Wrong request encoding (Content-Type): expected application/json");
        return {};
    }
    // With exceptions turned off, malformed JSON gives a discarded value, which is no object and
    // so falls into the refusal below.
    nlohmann::json input = nlohmann::json::parse(request.Body, nullptr, false);
    if (!input.is_object()) {
        refusal = XrpcError(400, "InvalidRequest", "Input must be an object");
        return {};
    }
    return input;
}

} // namespace

// FTokens is built from FSettings, not from the moved-from parameter. This relies on FSettings
// being declared first in the class, as members are initialised in that order.
TBlueskyService::TBlueskyService(TBlueskySettings settings)
    : FSettings(std::move(settings)), FTokens(FSettings.AccessLifetime, FSettings.Did)
{}

// A clock in the settings replaces the system's, which lets a caller move time for token lifetimes
// and record keys.
std::chrono::system_clock::time_point TBlueskyService::Now() const
{
    return FSettings.Clock ? FSettings.Clock() : std::chrono::system_clock::now();
}

TCannedResponse TBlueskyService::SessionAnswer(const TBlueskyTokens::TPair& tokens) const
{
    // ordered_json writes the members in the order they are set here; plain json would sort them
    // by name.
    nlohmann::ordered_json body;
    body["did"] = FSettings.Did;
    body["handle"] = FSettings.Handle;
    body["accessJwt"] = tokens.Access;
    body["refreshJwt"] = tokens.Refresh;
    body["active"] = true;
    return XrpcJson(200, body.dump());
}

TCannedResponse TBlueskyService::CreateSession(const TRecordedRequest& request)
{
    if (auto refused = RefusedMethod(request))
        return *refused;
    std::optional<TCannedResponse> refusal;
    const nlohmann::json input = JsonInput(request, refusal);
    // The input is usable only when no refusal was set, so this check must come before any look at
    // its members.
    if (refusal)
        return *refusal;
    for (const char* key : {"identifier", "password"})
        if (!input.contains(key) || !input[key].is_string())
            return XrpcError(400, "InvalidRequest", std::string("Input must have the property \"") + key + "\"");
    // Handles are matched without regard to case, and "@" before one is what people type.
    std::string identifier = input["identifier"].get<std::string>();
    if (!identifier.empty() && identifier.front() == '@')
        identifier.erase(0, 1);
    // The handle ignores case but the DID must match exactly. The "@" is already gone, so
    // "@Name.example" matches the handle "name.example".
    const bool known = strcasecmp(identifier.c_str(), FSettings.Handle.c_str()) == 0 || identifier == FSettings.Did;
    // An unknown identifier and a wrong password get the same answer.
    if (!known || !SameText(input["password"].get<std::string>(), FSettings.AppPassword))
        return XrpcError(401, "AuthenticationRequired", "Invalid identifier or password");
    const TBlueskyTokens::TPair tokens = FTokens.Issue(Now());
    {
        // Only sign-ins that succeed are counted; a refresh leaves FSessions alone.
        std::lock_guard lock(FMutex);
        ++FSessions;
    }
    return SessionAnswer(tokens);
}

TCannedResponse TBlueskyService::RefreshSession(const TRecordedRequest& request)
{
    if (auto refused = RefusedMethod(request))
        return *refused;
    std::optional<TCannedResponse> refusal;
    const TBlueskyTokens::TPair tokens = FTokens.Renew(request, Now(), refusal);
    // Renew reports failure through refusal, and the pair is used only when that stayed empty.
    return refusal ? *refusal : SessionAnswer(tokens);
}

TCannedResponse TBlueskyService::GetSession(const TRecordedRequest& request) const
{
    if (request.Method != "GET")
        return XrpcError(400, "InvalidRequest", "Incorrect HTTP method (" + request.Method + ") expected GET");
    if (auto refused = FTokens.RefusedAccess(request, Now()))
        return *refused;
    nlohmann::ordered_json body;
    body["handle"] = FSettings.Handle;
    body["did"] = FSettings.Did;
    body["active"] = true;
    return XrpcJson(200, body.dump());
}

TCannedResponse TBlueskyService::Health(const TRecordedRequest& request)
{
    if (request.Method != "GET" && request.Method != "HEAD")
        return XrpcError(400, "InvalidRequest", "Incorrect HTTP method (" + request.Method + ") expected GET");
    return XrpcJson(200, R"({"version":"0.4.0-emulator"})");
}

TCannedResponse TBlueskyService::UploadBlob(const TRecordedRequest& request)
{
    if (auto refused = RefusedMethod(request))
        return *refused;
    if (auto refused = FTokens.RefusedAccess(request, Now()))
        return *refused;
    const std::string* type = FindHeader(request.Headers, "Content-Type");
    if (!type || !StartsWithNoCase(*type, "image/"))
        return XrpcError(400, "InvalidMimeType",
                         "Wrong type of file. It is " + (type ? *type : std::string("none")) +
                             " but it must match image/*.");
    if (request.Body.empty())
        return XrpcError(400, "InvalidRequest", "Request body is empty");
    // The limit is inclusive: a body of exactly MaxBlobBytes is accepted.
    if (request.Body.size() > FSettings.MaxBlobBytes)
        return XrpcError(400, "BlobTooLarge",
                         "This file is too large. It is " + std::to_string(request.Body.size()) +
                             " bytes but the maximum size is " + std::to_string(FSettings.MaxBlobBytes) + " bytes.");
    // Cuts off parameters: "image/png; q=1" becomes "image/png". Without a semicolon, find gives
    // npos and the whole value stays.
    const std::string mimeType = type->substr(0, type->find(';'));
    TBlueskyBlob blob{ContentId(request.Body, TCidCodec::Raw), mimeType, request.Body.size()};
    nlohmann::ordered_json body;
    body["blob"]["$type"] = "blob";
    body["blob"]["ref"]["$link"] = blob.Cid;
    body["blob"]["mimeType"] = blob.MimeType;
    body["blob"]["size"] = blob.Size;
    {
        std::lock_guard lock(FMutex);
        // The blob is moved away here, so the answer has to be filled from it beforehand.
        // Uploading the same bytes twice adds two entries with one CID.
        FBlobs.push_back(std::move(blob));
    }
    return XrpcJson(200, body.dump());
}

TCannedResponse TBlueskyService::CreateRecord(const TRecordedRequest& request)
{
    if (auto refused = RefusedMethod(request))
        return *refused;
    // Read once, so the token check and the keys made below go by the same moment.
    const auto now = Now();
    if (auto refused = FTokens.RefusedAccess(request, now))
        return *refused;
    std::optional<TCannedResponse> refusal;
    const nlohmann::json input = JsonInput(request, refusal);
    if (refusal)
        return *refusal;

    // Held to the end, so that no other thread can add a post with the same key between the
    // duplicate check and the push. The rules' callbacks read FBlobs and FPosts under this lock
    // and must not take it again: calling Posts() or Blobs() from them would lock a non-recursive
    // mutex twice.
    std::lock_guard lock(FMutex);
    TPostRules rules;
    rules.Did = FSettings.Did;
    rules.KnownBlob = [this](const std::string& cid) {
        return std::any_of(FBlobs.begin(), FBlobs.end(), [&](const TBlueskyBlob& blob) { return blob.Cid == cid; });
    };
    rules.KnownPost = [this](const TBlueskyRef& ref) {
        return std::any_of(FPosts.begin(), FPosts.end(),
                           [&](const TBlueskyPostRecord& post) { return post.Ref == ref; });
    };
    TPostCheck check = CheckPostRequest(input, rules);
    if (!check.Fault.empty())
        return XrpcError(400, "InvalidRequest", "Invalid " + std::string(PostCollection) + " record: " + check.Fault);
    TBlueskyPostRecord& post = check.Post;
    // Plain json keeps its keys sorted, so the same record gives the same text and CID whatever
    // order its members were sent in.
    const std::string record = input["record"].dump();
    // A key is drawn even when the caller brings one, which then replaces it.
    std::string key = FKeys.Next(now);
    if (const auto given = input.find("rkey"); given != input.end()) {
        if (!given->is_string() || !IsRecordKey(given->get<std::string>()))
            return XrpcError(400, "InvalidRequest", "Input/rkey must be a valid TID");
        key = given->get<std::string>();
    }
    post.Ref.Uri = "at://" + FSettings.Did + "/" + PostCollection + "/" + key;
    // Only a key given by the caller can normally clash, as those from FKeys keep rising. The
    // refusal comes before anything is stored.
    if (std::any_of(FPosts.begin(), FPosts.end(),
                    [&](const TBlueskyPostRecord& p) { return p.Ref.Uri == post.Ref.Uri; }))
        return XrpcError(400, "InvalidRequest", "Record already exists: " + post.Ref.Uri);
    // The hash is taken over the JSON text, labelled with the record codec.
    post.Ref.Cid = ContentId(record, TCidCodec::DagCbor);
    post.Body = request.Body;
    post.ReceivedMs = request.ReceivedMs;
    nlohmann::ordered_json body;
    body["uri"] = post.Ref.Uri;
    body["cid"] = post.Ref.Cid;
    // Hashing the URI along with the record gives two posts of equal content different commit
    // CIDs, though their record CIDs are the same.
    body["commit"]["cid"] = ContentId(post.Ref.Uri + record, TCidCodec::DagCbor);
    // FKeys goes up with each call, so the revision sorts after the key drawn above even at the
    // same time.
    body["commit"]["rev"] = FKeys.Next(now);
    body["validationStatus"] = "valid";
    // Both lists must grow together, under one lock: GetRecord finds a post's record by its index
    // in FPosts. The answer is built first because post is moved away here.
    FPosts.push_back(std::move(post));
    FRecords.push_back(record);
    return XrpcJson(200, body.dump());
}

TCannedResponse TBlueskyService::GetRecord(const TRecordedRequest& request) const
{
    if (request.Method != "GET")
        return XrpcError(400, "InvalidRequest", "Incorrect HTTP method (" + request.Method + ") expected GET");
    const TNameValueList query = ParseFormText(request.Query);
    const std::string* repo = FindValue(query, "repo");
    const std::string* collection = FindValue(query, "collection");
    const std::string* key = FindValue(query, "rkey");
    if (!repo || !collection || !key)
        return XrpcError(400, "InvalidRequest", "Params must have the properties \"repo\", \"collection\", \"rkey\"");
    // Matched as a whole against the stored URIs, which are built with the account's DID and the
    // post collection; any other collection ends in RecordNotFound.
    const std::string uri = "at://" + *repo + "/" + *collection + "/" + *key;
    std::lock_guard lock(FMutex);
    for (std::size_t i = 0; i < FPosts.size(); ++i) {
        if (FPosts[i].Ref.Uri != uri)
            continue;
        nlohmann::ordered_json body;
        body["uri"] = FPosts[i].Ref.Uri;
        body["cid"] = FPosts[i].Ref.Cid;
        // Parsed again so that the answer holds the record as an object and not as a quoted
        // string.
        body["value"] = nlohmann::ordered_json::parse(FRecords[i]);
        return XrpcJson(200, body.dump());
    }
    return XrpcError(400, "RecordNotFound", "Could not locate record: " + uri);
}

int TBlueskyService::Sessions() const
{
    std::lock_guard lock(FMutex);
    return FSessions;
}

// Returns a copy made under the lock, so the caller can go through it while other threads upload.
std::vector<TBlueskyBlob> TBlueskyService::Blobs() const
{
    std::lock_guard lock(FMutex);
    return FBlobs;
}

std::vector<TBlueskyPostRecord> TBlueskyService::Posts() const
{
    std::lock_guard lock(FMutex);
    return FPosts;
}

// Uses the service's own clock, the same one that RefusedAccess is given.
void TBlueskyService::ExpireAccess()
{
    FTokens.ExpireAccess(Now());
}

void TBlueskyService::RefuseNextRefresh()
{
    FTokens.RefuseNextRenewal();
}

} // namespace emulator

/*
 * Publishes a post with an optional picture, keeping a session alive across calls and avoiding
 * duplicates when an answer is lost. Requests that need a token go through Authorised, which opens
 * a session if there is none and renews it once if the token is stale; PrepareSession can do that
 * work ahead of a post. A new session replaces the one in memory and goes to the keeper. Post
 * uploads the picture first, then creates the record under one fixed key, looking that key up
 * whenever an earlier try may have succeeded.
 */
#include "bluesky/BlueskyPoster.h"

#include "PictureBytes.h"
#include "bluesky/BlueskyAnswers.h"
#include "bluesky/PostText.h"
#include "bluesky/TokenExpiry.h"

#include <algorithm>
#include <atomic>
#include <random>

namespace bluesky {

namespace {

// Status 0 means no HTTP answer came, so the transport's failure text is used. Otherwise the text
// reads like "status 400 InvalidRequest: message", with the parts the body does not name left out.
std::string Describe(const TBlueskyExchange& exchange)
{
    if (exchange.Status == 0)
        return "no answer (" + exchange.Failure + ")";
    const TBlueskyError error = ReadError(exchange.Body);
    std::string text = "status " + std::to_string(exchange.Status);
    if (!error.Error.empty())
        text += " " + error.Error + (error.Message.empty() ? std::string() : ": " + error.Message);
    return text;
}

// A key of its own for a post that has none: the time now, and a clock identifier of this process.
std::string FreshRecordKey()
{
    // Seeded once per process and advanced on each call, so two keys made in the same microsecond
    // still get different serials.
    static std::atomic<unsigned> serial{static_cast<unsigned>(std::random_device{}())};
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return RecordKey(micros, serial++);
}

// These statuses are taken as a verdict on the credentials or the refresh token. Others, such as
// 500 or no answer at all, say nothing about them and must not cause them to be given up.
bool IsRefusal(long status)
{
    return status == 400 || status == 401;
}

} // namespace

TBlueskyPoster::TBlueskyPoster(const TBlueskyClient& client, TBlueskySession stored, TSessionKeeper keep)
    : FClient(client), FSession(std::move(stored)), FKeep(std::move(keep))
{}

void TBlueskyPoster::Keep(TBlueskySession session)
{
    FSession = std::move(session);
    if (FKeep)
        FKeep(FSession);
}

TBlueskyPoster::TCallResult TBlueskyPoster::OpenSession(const wrenpost::TRetryPolicy& policy, TBlueskyOutcome& outcome)
{
    TCallResult result;
    // A refusal is remembered for the life of this object: later calls report it again without
    // sending the handle and password once more.
    if (!FCredentialsRefused.empty()) {
        result.Trouble = FCredentialsRefused;
        outcome.CredentialsRefused = true;
        return result;
    }
    int attempts = 0;
    result.Answer = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), attempts,
                                            [&](long limitMs) { return FClient.CreateSession(limitMs); });
    if (!result.Answer.Succeeded()) {
        result.Trouble = "no session: " + Describe(result.Answer);
        if (IsRefusal(result.Answer.Status)) {
            FCredentialsRefused = "the service refused the handle or app password (" + Describe(result.Answer) + ")";
            result.Trouble = FCredentialsRefused;
            outcome.CredentialsRefused = true;
        }
        return result;
    }
    // A success status is not enough; the body must hold a usable session, or the stored one would
    // be replaced by an empty one.
    std::optional<TBlueskySession> session = ReadSession(result.Answer.Body);
    if (!session) {
        result.Trouble = "no session: the service's answer held none";
        return result;
    }
    ++outcome.SessionsCreated;
    Keep(std::move(*session));
    return result;
}

TBlueskyPoster::TCallResult TBlueskyPoster::RenewSession(const wrenpost::TRetryPolicy& policy, TBlueskyOutcome& outcome)
{
    int attempts = 0;
    TCallResult result;
    result.Answer = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), attempts, [&](long limitMs) {
        return FClient.RefreshSession(FSession.RefreshJwt, limitMs);
    });
    // A refused refresh token cannot be used again, so the session is dropped and a new one opened
    // with the app password. Other failures keep the old session for a later try.
    if (IsRefusal(result.Answer.Status)) {
        FSession = {};
        return OpenSession(policy, outcome);
    }
    std::optional<TBlueskySession> session = result.Answer.Succeeded() ? ReadSession(result.Answer.Body) : std::nullopt;
    if (!session) {
        result.Trouble = "the session was not renewed: " +
                         (result.Answer.Succeeded() ? "the service's answer held none" : Describe(result.Answer));
        return result;
    }
    Keep(std::move(*session));
    return result;
}

// A filled Trouble in the result means that no session could be had, and Answer is then that of
// the session request, not of the call. Callers must look at Trouble first.
TBlueskyPoster::TCallResult TBlueskyPoster::Authorised(const wrenpost::TRetryPolicy& policy, int& attempts,
                                                       TBlueskyOutcome& outcome, const TCall& call)
{
    if (FSession.Empty()) {
        TCallResult opened = OpenSession(policy, outcome);
        if (!opened.Trouble.empty())
            return opened;
    }
    // Reads FSession when it runs, not when it is made, so the second round below sends the
    // renewed token.
    auto send = [&](long limitMs) { return call(FSession, limitMs); };
    TCallResult result;
    result.Answer = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), attempts, send);
    if (!IsStaleToken(result.Answer.Status, ReadError(result.Answer.Body)))
        return result;
    // Renewed once per call: a token refused again right after is the service's fault, not ours.
    TCallResult renewed = RenewSession(policy, outcome);
    if (!renewed.Trouble.empty())
        return renewed;
    result.Answer = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), attempts, send);
    return result;
}

// Returns an empty string when the session is ready, otherwise the reason it is not. With check
// false, a session that is not known to expire soon is accepted without asking the service.
std::string TBlueskyPoster::PrepareSession(const wrenpost::TRetryPolicy& policy, std::chrono::seconds renewAhead,
                                           bool check)
{
    TBlueskyOutcome unused;
    if (FSession.Empty())
        return OpenSession(policy, unused).Trouble;
    const std::optional<std::chrono::system_clock::time_point> expires = AccessExpires();
    // Renews ahead of time: a token expiring at 12:10 with 15 minutes of renewAhead counts as due
    // from 11:55. If the expiry cannot be read, this step is passed over.
    if (expires && *expires - renewAhead <= std::chrono::system_clock::now())
        return RenewSession(policy, unused).Trouble;
    if (!check)
        return {};
    int attempts = 0;
    const TBlueskyExchange answer = wrenpost::SendWithRetry(policy, FClient.AbortFlag(), attempts, [&](long limitMs) {
        return FClient.GetSession(FSession.AccessJwt, limitMs);
    });
    if (answer.Succeeded())
        return {};
    if (IsStaleToken(answer.Status, ReadError(answer.Body)))
        return RenewSession(policy, unused).Trouble;
    // The session is kept here, because a failure other than a stale token does not show that it
    // is bad.
    return "the kept session was not checked: " + Describe(answer);
}

std::optional<std::chrono::system_clock::time_point> TBlueskyPoster::AccessExpires() const
{
    if (FSession.Empty())
        return std::nullopt;
    return TokenExpiry(FSession.AccessJwt);
}

// Returns the blob for the record, or nullopt with the reason in PictureTrouble. Post goes on
// either way, so a failed picture costs the picture and not the post.
std::optional<nlohmann::json>
TBlueskyPoster::UploadPicture(const TBlueskyPost& post, const wrenpost::TRetryPolicy& policy, TBlueskyOutcome& outcome)
{
    const TPictureBytes picture = LoadPicture(post, MaxImageBytes);
    if (!picture.Trouble.empty()) {
        outcome.PictureTrouble = picture.Trouble;
        return std::nullopt;
    }
    // Counted apart, so that outcome.Attempts tells the tries of the post itself.
    int uploads = 0;
    const TCallResult uploaded = Authorised(policy, uploads, outcome, [&](const TBlueskySession& session, long ms) {
        return FClient.UploadBlob(session.AccessJwt, picture.Bytes, picture.Type, ms);
    });
    std::optional<nlohmann::json> blob =
        uploaded.Answer.Succeeded() && uploaded.Trouble.empty() ? ReadBlob(uploaded.Answer.Body) : std::nullopt;
    if (!blob)
        outcome.PictureTrouble = !uploaded.Trouble.empty()     ? uploaded.Trouble
                                 : uploaded.Answer.Succeeded() ? "the service's answer named no blob"
                                                               : Describe(uploaded.Answer);
    return blob;
}

TBlueskyOutcome TBlueskyPoster::Post(const TBlueskyPost& post, const wrenpost::TRetryPolicy& given)
{
    wrenpost::TRetryPolicy policy = given;
    // A wait rule given by the caller is respected; otherwise the service's rate-limit headers set
    // the pause between tries.
    if (!policy.ServerWait)
        policy.ServerWait = [](const wrenpost::THttpHeaders& headers) {
            return RateLimitWait(headers, std::chrono::system_clock::now());
        };
    TBlueskyOutcome outcome;
    const TPostBody body = ComposePostBody(post.Text);
    outcome.TextCut = body.Cut;
    TPostRecord record;
    record.Text = body.Text;
    record.Facets = body.Facets;
    record.AltText = post.AltText;
    record.ReplyRoot = post.ReplyRoot;
    record.ReplyParent = post.ReplyParent;

    if ((!post.ImageBytes.empty() || !post.ImagePath.empty()) && !FClient.Aborted())
        record.Image = UploadPicture(post, policy, outcome);

    record.CreatedAt = std::chrono::system_clock::now();
    // Fixed before the first try and used by all of them. A new key per try would let a retry
    // after a lost answer publish the post twice.
    const std::string key = post.RecordKey.empty() ? FreshRecordKey() : post.RecordKey;
    bool mayHaveLanded = post.MaybePostedBefore;
    std::optional<TStrongRef> found;
    const TCallResult created =
        Authorised(policy, outcome.Attempts, outcome, [&](const TBlueskySession& session, long limitMs) {
            // A lookup gets the shorter of the try's limit and its own. A limit of zero or less is
            // not passed on: it gives LookAttemptLimitMs, where min would have picked the zero.
            const long lookLimit = limitMs > 0 ? std::min(limitMs, LookAttemptLimitMs) : LookAttemptLimitMs;
            const auto lookUp = [&]() -> std::optional<TBlueskyExchange> {
                TBlueskyExchange look = FClient.GetRecord(session.Did, key, lookLimit);
                // Sets found as well as returning the exchange, and found is what tells the code
                // after the loop that the post was there already. An answer without a valid
                // reference counts as not found.
                if (look.Succeeded() && (found = ReadRecordRef(look.Body)))
                    return look;
                return std::nullopt;
            };
            // Copied because the flag is overwritten after this send, while the check on status
            // 400 needs to know how things stood before it.
            const bool mayExist = mayHaveLanded;
            if (mayExist)
                if (std::optional<TBlueskyExchange> look = lookUp())
                    return *look;
            TBlueskyExchange sent = FClient.CreateRecord(session, record, key, limitMs);
            // A key the service refuses after a try that may have landed is most likely that try's;
            // so is one refused to a request libcurl sent twice, whose first answer was lost.
            if ((mayExist || sent.Resent) && sent.Status == 400)
                if (std::optional<TBlueskyExchange> look = lookUp())
                    return *look;
            mayHaveLanded = wrenpost::MayHaveBeenTaken(sent.Status) || sent.Resent;
            return sent;
        });
    outcome.Status = created.Answer.Status;
    // Comes before the other checks, since a found record settles the matter and its answer is
    // from GetRecord, not CreateRecord.
    if (found) {
        outcome.Posted = outcome.FoundPosted = true;
        outcome.Uri = found->Uri;
        outcome.Cid = found->Cid;
        return outcome;
    }
    // Set before the returns below, so a caller learns the wait also when the post failed for
    // good.
    if (created.Answer.Status == 429)
        outcome.LimitedFor = RateLimitWait(created.Answer.Headers, std::chrono::system_clock::now());
    if (!created.Trouble.empty()) {
        outcome.Reason = created.Trouble;
        return outcome;
    }
    if (!created.Answer.Succeeded()) {
        outcome.Reason = Describe(created.Answer);
        return outcome;
    }
    if (const std::optional<TStrongRef> ref = ReadRecordRef(created.Answer.Body)) {
        outcome.Posted = true;
        outcome.Uri = ref->Uri;
        outcome.Cid = ref->Cid;
    } else {
        outcome.Reason = "the service's answer named no post";
    }
    return outcome;
}

} // namespace bluesky

#include "TweetService.h"

#include "ServiceAnswers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace emulator {
namespace {

constexpr std::uint64_t FirstTweetId = 1602400000000000000ULL;
constexpr std::chrono::seconds PostWindow{15 * 60};
constexpr std::chrono::seconds DailyWindow{24 * 60 * 60};
constexpr std::size_t MostMediaIds = 4;

constexpr const char* DuplicateBody = R"({"detail":"You are not allowed to create a Tweet with duplicate content.",)"
                                      R"("type":"about:blank","title":"Forbidden","status":403})";
constexpr const char* TooManyBody =
    R"({"title":"Too Many Requests","detail":"Too Many Requests","type":"about:blank","status":429})";
constexpr const char* UnauthorizedBody =
    R"({"title":"Unauthorized","type":"about:blank","status":401,"detail":"Unauthorized"})";

std::string UnixSeconds(std::chrono::system_clock::time_point moment)
{
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count());
}

bool AllDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// The tweet a body asks for, or the reason it is refused.
struct TTweetRequest
{
    std::string Text;
    std::vector<std::string> MediaIds;
    std::string InReplyTo; // empty: not a reply
    std::string Fault;
};

TTweetRequest ReadBody(const std::string& body)
{
    TTweetRequest tweet;
    const nlohmann::json json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        tweet.Fault = "The request body is not a JSON object.";
        return tweet;
    }
    for (const auto& [name, value] : json.items())
        if (name != "text" && name != "media" && name != "reply") {
            tweet.Fault = "$." + name +
                          ": is not defined in the schema and the schema does not allow additional "
                          "properties";
            return tweet;
        }
    const auto text = json.find("text");
    if (text == json.end() || !text->is_string()) {
        tweet.Fault = "$.text: a string is required";
        return tweet;
    }
    tweet.Text = text->get<std::string>();
    if (const auto media = json.find("media"); media != json.end()) {
        const auto ids = media->is_object() ? media->find("media_ids") : media->end();
        if (!media->is_object() || media->size() != 1 || ids == media->end() || !ids->is_array() || ids->empty() ||
            ids->size() > MostMediaIds) {
            tweet.Fault = "$.media: an object with media_ids, an array of 1 to 4 strings, is required";
            return tweet;
        }
        for (const auto& id : *ids) {
            if (!id.is_string() || !AllDigits(id.get<std::string>())) {
                tweet.Fault = "$.media.media_ids: each entry must be a string of digits";
                return tweet;
            }
            tweet.MediaIds.push_back(id.get<std::string>());
        }
    } else if (tweet.Text.empty()) {
        tweet.Fault = "Post text is required.";
    }
    if (const auto reply = json.find("reply"); reply != json.end()) {
        const auto to = reply->is_object() ? reply->find("in_reply_to_tweet_id") : reply->end();
        if (!reply->is_object() || to == reply->end() || !to->is_string() || !AllDigits(to->get<std::string>())) {
            tweet.Fault = "$.reply: an object with in_reply_to_tweet_id, a string of digits, is required";
            return tweet;
        }
        tweet.InReplyTo = to->get<std::string>();
    }
    return tweet;
}

} // namespace

TCannedResponse BearerRefused()
{
    return JsonAnswer(401, UnauthorizedBody);
}

TTweetService::TTweetService(const TApiSettings& settings, std::shared_ptr<const TMediaUploads> media)
    : FMedia(std::move(media)), FPostLimit(settings.PostLimit), FUserDailyLimit(settings.UserDailyPostLimit),
      FClock(settings.Clock)
{
    FAppDaily.Limit = settings.DailyPostLimit;
}

TCannedResponse TTweetService::Post(const TRecordedRequest& request, const std::string& userId)
{
    if (request.Method != "POST")
        return InvalidRequest("Only POST creates a Tweet.");
    std::lock_guard lock(FMutex);
    const auto [found, added] = FUsers.try_emplace(userId);
    TUserWindows& user = found->second;
    if (added) {
        user.Posts.Limit = FPostLimit;
        user.Daily.Limit = FUserDailyLimit;
    }
    const auto now = FClock ? FClock() : std::chrono::system_clock::now();
    Advance(user.Posts, PostWindow, now);
    Advance(user.Daily, DailyWindow, now);
    Advance(FAppDaily, DailyWindow, now);
    TCannedResponse answer = Answer(request, userId, user);
    AddLimitHeaders(answer, user);
    return answer;
}

TCannedResponse TTweetService::Answer(const TRecordedRequest& request, const std::string& userId, TUserWindows& user)
{
    TTweetRequest tweet = ReadBody(request.Body);
    if (!tweet.Fault.empty())
        return InvalidRequest(tweet.Fault);
    for (const std::string& id : tweet.MediaIds)
        if (!FMedia->Postable(id))
            return InvalidRequest("Your media IDs are invalid.");
    switch (TakeRefusal()) {
    case TPostRefusal::Duplicate:
        return JsonAnswer(403, DuplicateBody);
    case TPostRefusal::TooManyRequests:
        return JsonAnswer(429, TooManyBody);
    case TPostRefusal::None:
        break;
    }
    // A refused post spends nothing, as on the service.
    if (user.Posts.Remaining <= 0 || user.Daily.Remaining <= 0 || FAppDaily.Remaining <= 0)
        return JsonAnswer(429, TooManyBody);
    // The service refuses the same text again from one account, as a lost answer's retry would send it.
    const bool repeated = std::any_of(FTweets.begin(), FTweets.end(), [&](const TPostedTweet& earlier) {
        return earlier.UserId == userId && earlier.Text == tweet.Text;
    });
    if (repeated)
        return JsonAnswer(403, DuplicateBody);
    const bool known = tweet.InReplyTo.empty() ||
                       std::any_of(FTweets.begin(), FTweets.end(),
                                   [&](const TPostedTweet& earlier) { return earlier.Id == tweet.InReplyTo; });
    if (!known)
        return InvalidRequest("The Tweet you are replying to does not exist or is not visible to you.");
    TPostedTweet posted{std::to_string(FirstTweetId + FTweets.size() + 1),
                        tweet.Text,
                        tweet.MediaIds,
                        request.Body,
                        tweet.InReplyTo,
                        userId};
    for (Window* window : {&user.Posts, &user.Daily, &FAppDaily})
        --window->Remaining;
    nlohmann::ordered_json json;
    json["data"]["id"] = posted.Id;
    json["data"]["text"] = posted.Text;
    json["data"]["edit_history_tweet_ids"] = nlohmann::ordered_json::array({posted.Id});
    FTweets.push_back(std::move(posted));
    return JsonAnswer(201, json.dump());
}

TCannedResponse TTweetService::Me(const TOAuthUser& user)
{
    nlohmann::ordered_json json;
    json["data"]["id"] = user.Id;
    json["data"]["name"] = user.Name;
    json["data"]["username"] = user.ScreenName;
    return JsonAnswer(200, json.dump());
}

void TTweetService::RefuseNext(TPostRefusal refusal)
{
    std::lock_guard lock(FMutex);
    FNextRefusal = refusal;
}

void TTweetService::RefuseEvery(TPostRefusal refusal)
{
    std::lock_guard lock(FMutex);
    FEveryRefusal = refusal;
}

std::vector<TPostedTweet> TTweetService::Tweets() const
{
    std::lock_guard lock(FMutex);
    return FTweets;
}

TPostRefusal TTweetService::TakeRefusal()
{
    const TPostRefusal next = std::exchange(FNextRefusal, TPostRefusal::None);
    return next != TPostRefusal::None ? next : FEveryRefusal;
}

void TTweetService::Advance(Window& window, std::chrono::seconds length, std::chrono::system_clock::time_point now)
{
    if (now < window.Reset)
        return;
    window.Remaining = window.Limit;
    window.Reset = std::chrono::time_point_cast<std::chrono::seconds>(now + length);
}

void TTweetService::AddLimitHeaders(TCannedResponse& answer, const TUserWindows& user) const
{
    const std::pair<const char*, const Window*> windows[] = {
        {"x-rate-limit-", &user.Posts}, {"x-app-limit-24hour-", &FAppDaily}, {"x-user-limit-24hour-", &user.Daily}};
    for (const auto& [prefix, window] : windows) {
        answer.Headers.emplace_back(prefix + std::string("limit"), std::to_string(window->Limit));
        answer.Headers.emplace_back(prefix + std::string("remaining"), std::to_string(window->Remaining));
        answer.Headers.emplace_back(prefix + std::string("reset"), UnixSeconds(window->Reset));
    }
}

} // namespace emulator

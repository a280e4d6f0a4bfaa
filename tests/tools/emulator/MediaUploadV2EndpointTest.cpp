// The v2 media endpoints: the wire a correct client speaks, and what the service refuses.
#include "ApiTestServer.h"

using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::MimePart;
using emulatortest::OAuth1Header;

namespace {

// Also serves as the signed URL path of STATUS and of the simple upload, so it must stay free of
// any query string.
constexpr const char* Base = "/2/media/upload";

// Every helper signs for the path it posts to and hands back the raw reply, so a test can check a
// refusal as easily as a success. A chunked upload runs Begin, Append for each segment, Finalize,
// then Status while processing lasts. The tests carry the media id from one step to the next; the
// fixture does not keep it.
class MediaUploadV2EndpointTest : public emulatortest::ApiServerTest
{
protected:
    // Gives the whole header line. The path must come without its query; query or form parameters
    // go in separately, because OAuth 1.0a signs them along with the method and the URL. JSON and
    // multipart bodies take no part in the signature, so their callers pass nothing.
    std::string SignedFor(const std::string& path, const std::string& method = "POST",
                          emulatortest::Params query = {}) const
    {
        emulatortest::OAuth1Signing signing = Signing(path);
        signing.Method = method;
        signing.Token = Token;
        signing.TokenSecret = TokenSecret;
        signing.SignedOnly = std::move(query);
        return "Authorization: " + OAuth1Header(signing);
    }

    FetchReply Initialize(const std::string& json)
    {
        const std::string path = std::string(Base) + "/initialize";
        return Send("POST", path, {SignedFor(path), "Content-Type: application/json"}, json);
    }

    FetchReply Append(const std::string& id, const std::vector<MimePart>& parts)
    {
        const std::string path = std::string(Base) + "/" + id + "/append";
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + path;
        // An empty Expect header makes libcurl leave out its own "Expect: 100-continue", so the
        // body goes out without waiting for an interim answer.
        request.Headers = {SignedFor(path), "Expect:"};
        request.MimeParts = parts;
        return Fetch(request, Server.CaFile());
    }

    FetchReply Finalize(const std::string& id)
    {
        const std::string path = std::string(Base) + "/" + id + "/finalize";
        return Send("POST", path, {SignedFor(path)});
    }

    FetchReply Status(const std::string& id)
    {
        // The same two parameters stand in the URL and in the signature. Change one without the
        // other and the answer is 401, as the last refusal case below shows.
        return Send("GET", std::string(Base) + "?command=STATUS&media_id=" + id,
                    {SignedFor(Base, "GET", {{"command", "STATUS"}, {"media_id", id}})});
    }

    // The index is text so that a test can also send values such as "-1" or "1000".
    static std::vector<MimePart> Segment(const std::string& index, const std::string& bytes)
    {
        return {{"segment_index", index, {}, {}}, {"media", bytes, {}, "application/octet-stream"}};
    }

    // INIT of a video of that size; its id.
    std::string Begin(std::size_t total)
    {
        const FetchReply reply = Initialize(R"({"media_type":"video/mp4","total_bytes":)" + std::to_string(total) +
                                            R"(,"media_category":"tweet_video"})");
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The caller
        // checks the id instead.
        EXPECT_EQ(reply.Status, 200) << reply.Body;
        // Parsing without exceptions: a body that is not JSON is no object, and the id comes back
        // empty.
        const auto json = nlohmann::json::parse(reply.Body, nullptr, false);
        return json.is_object() ? json["data"].value("id", "") : "";
    }

    std::string TweetWith(const std::string& id)
    {
        return R"({"text":"with media","media":{"media_ids":[")" + id + R"("]}})";
    }
};

TEST_F(MediaUploadV2EndpointTest, ChunkedUploadWithProcessingBecomesPostableOnlyWhenDone)
{
    // The processing steps in the order they are reported: FINALIZE answers with pending and a
    // wait of 1 second, the STATUS query after it with succeeded.
    EnableApi({{{"pending", 1}, {"succeeded", {}}}});
    const std::string first(3000, 'a'), second(1000, 'b');
    const std::string id = Begin(first.size() + second.size());
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(PostTweet(TweetWith(id), Bearer).Status, 400); // not finalized yet

    // The segments arrive in reverse, index 1 before index 0. Arrival order must not matter: 3000
    // + 1000 bytes still make the declared 4000.
    EXPECT_EQ(Append(id, Segment("1", second)).Status, 200);
    EXPECT_EQ(Append(id, Segment("0", first)).Status, 200);
    const FetchReply finalize = Finalize(id);
    ASSERT_EQ(finalize.Status, 200) << finalize.Body;
    // A copy, not a reference, because the parsed document is a temporary that ends with this
    // statement.
    const auto data = nlohmann::json::parse(finalize.Body)["data"];
    EXPECT_EQ(data["id"], id);
    EXPECT_EQ(data["media_key"], "7_" + id);
    EXPECT_EQ(data["size"], 4000);
    EXPECT_EQ(data["processing_info"]["state"], "pending");
    EXPECT_EQ(data["processing_info"]["check_after_secs"], 1);
    EXPECT_EQ(PostTweet(TweetWith(id), Bearer).Status, 400); // still processing

    // Asked at once, without waiting the announced second. The very next post is then accepted.
    const FetchReply status = Status(id);
    ASSERT_EQ(status.Status, 200) << status.Body;
    EXPECT_EQ(nlohmann::json::parse(status.Body)["data"]["processing_info"]["state"], "succeeded");
    EXPECT_EQ(PostTweet(TweetWith(id), Bearer).Status, 201);
    const auto record = RecordOf(id);
    EXPECT_EQ(record.Category, "tweet_video");
    EXPECT_TRUE(record.Finalized);
}

TEST_F(MediaUploadV2EndpointTest, WrongRequestsAreRefused)
{
    struct Case
    {
        const char* Name;
        // A function, so that each request is made in the loop below and not while the table is
        // being built. Several cases share one upload and depend on their order.
        std::function<FetchReply()> Send;
        long Status;
    };
    // Ten bytes declared: the APPEND and FINALIZE cases are measured against this total.
    const std::string id = Begin(10);
    const Case cases[] = {
        {"INIT category unknown",
         [&] { return Initialize(R"({"media_type":"video/mp4","total_bytes":10,"media_category":"tweet_movie"})"); },
         400},
        {"INIT without category", [&] { return Initialize(R"({"media_type":"video/mp4","total_bytes":10})"); }, 400},
        {"INIT size as text",
         [&] { return Initialize(R"({"media_type":"video/mp4","total_bytes":"10","media_category":"tweet_video"})"); },
         400},
        {"INIT size zero",
         [&] { return Initialize(R"({"media_type":"video/mp4","total_bytes":0,"media_category":"tweet_video"})"); },
         400},
        {"INIT as a form",
         [&] {
             const std::string path = std::string(Base) + "/initialize";
             // A form body does count in an OAuth 1.0a signature, so its fields are signed here.
             // The signature is then right, and the 400 is about the format of the body.
             const std::string signature = SignedFor(
                 path, "POST", {{"media_type", "video/mp4"}, {"total_bytes", "10"}, {"media_category", "tweet_video"}});
             return Send("POST", path, {signature, "Content-Type: application/x-www-form-urlencoded"},
                         "media_type=video%2Fmp4&total_bytes=10&media_category=tweet_video");
         },
         400},
        {"APPEND index 1000", [&] { return Append(id, Segment("1000", "x")); }, 400},
        {"APPEND index negative", [&] { return Append(id, Segment("-1", "x")); }, 400},
        {"APPEND past the total", [&] { return Append(id, Segment("0", std::string(11, 'x'))); }, 400},
        {"APPEND unknown media", [&] { return Append("123", Segment("0", "x")); }, 400},
        {"FINALIZE short of the total",
         [&] {
             // Five of ten bytes arrive, so FINALIZE has to refuse. This segment is the one that
             // is still on record at the end.
             Append(id, Segment("0", "12345"));
             return Finalize(id);
         },
         400},
        {"STATUS before FINALIZE", [&] { return Status(id); }, 400},
        {"APPEND signed for another address",
         [&] {
             // Built by hand because Append would sign its own path. The five bytes would fill the
             // upload exactly, 5 + 5 = 10, which leaves the signature as the only thing wrong.
             FetchRequest request;
             request.Method = "POST";
             request.Url = Server.BaseUrl() + Base + "/" + id + "/append";
             request.Headers = {SignedFor(std::string(Base) + "/initialize"), "Expect:"};
             request.MimeParts = Segment("1", "67890");
             return Fetch(request, Server.CaFile());
         },
         401},
        {"STATUS with the query left out of the signature",
         [&] { return Send("GET", std::string(Base) + "?command=STATUS&media_id=" + id, {SignedFor(Base, "GET")}); },
         401},
    };
    for (const Case& c : cases) {
        const FetchReply reply = c.Send();
        EXPECT_EQ(reply.Status, c.Status) << c.Name << ": " << reply.Body;
    }
    EXPECT_EQ(RecordOf(id).Segments.size(), 1u); // only the one good segment counted
}

TEST_F(MediaUploadV2EndpointTest, SimpleUploadNeedsAnImageCategory)
{
    // The 8 bytes that open any PNG file and 100 zeros. The zeros are made by count, since a C
    // string would end at the first.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, '\0');
    // One multipart post to the base path, with no INIT, APPEND or FINALIZE. Only the path is
    // signed, as multipart fields stay out of the signature.
    auto upload = [&](std::vector<MimePart> parts) {
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + Base;
        request.Headers = {SignedFor(Base), "Expect:"};
        request.MimeParts = std::move(parts);
        return Fetch(request, Server.CaFile());
    };
    const FetchReply good =
        upload({{"media", png, "map.png", "application/octet-stream"}, {"media_category", "tweet_image", {}, {}}});
    ASSERT_EQ(good.Status, 200) << good.Body;
    const std::string id = nlohmann::json::parse(good.Body)["data"]["id"];
    // An image sent this way can be posted at once, with no FINALIZE or STATUS in between.
    EXPECT_EQ(PostTweet(TweetWith(id), Bearer).Status, 201);
    // The same image without a category, then with an unknown one: the bytes are fine both times,
    // so the category alone decides.
    EXPECT_EQ(upload({{"media", png, "map.png", "application/octet-stream"}}).Status, 400);
    EXPECT_EQ(upload({{"media", png, "map.png", "application/octet-stream"}, {"media_category", "tweet_photo", {}, {}}})
                  .Status,
              400);
}

} // namespace

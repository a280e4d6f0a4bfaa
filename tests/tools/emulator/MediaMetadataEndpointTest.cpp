// POST /2/media/metadata: the alt text of an upload.
#include "ApiTestServer.h"

#include <functional>

using emulatortest::FetchReply;

namespace {

// Uploads a medium, sets its alt text through signed JSON requests and compares both the reply and
// the server's own record with the text sent. The cases share that one medium and run in order, so
// the record at the end tells which of them changed it.
constexpr const char* Path = "/2/media/metadata";

class MediaMetadataEndpointTest : public emulatortest::ApiServerTest
{
protected:
    // The signing data from the base class gets the user's token and secret here, so the header
    // stands for a user and not just for the application.
    std::string Signed() const
    {
        emulatortest::OAuth1Signing signing = Signing(Path);
        signing.Token = Token;
        signing.TokenSecret = TokenSecret;
        return "Authorization: " + emulatortest::OAuth1Header(signing);
    }

    FetchReply SetAltText(const std::string& authorization, const std::string& mediaId, const std::string& text)
    {
        nlohmann::json body;
        body["id"] = mediaId;
        body["metadata"]["alt_text"]["text"] = text;
        return Send("POST", Path, {authorization, "Content-Type: application/json"}, body.dump());
    }
};

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST_F(MediaMetadataEndpointTest, AltTextIsCheckedAndRecorded)
{
    const std::string id = UploadComplete(std::string(2000, 'v'));
    // One such character takes 3 bytes in UTF-8, so this text has 3000 bytes. Its acceptance shows
    // that the limit of 1000 counts characters.
    const std::string longest = Repeat("震", 1000);
    const FetchReply accepted = SetAltText(Signed(), id, longest);
    ASSERT_EQ(accepted.Status, 200) << accepted.Body;
    const auto data = nlohmann::json::parse(accepted.Body)["data"];
    EXPECT_EQ(data["id"], id);
    EXPECT_EQ(data["associated_metadata"]["alt_text"]["text"], longest);
    EXPECT_EQ(RecordOf(id).AltText, longest);

    struct Case
    {
        const char* Name;
        std::function<FetchReply()> Send;
        long Status;
    };
    // The bearer case is the only one accepted, and it replaces the longest text. The refused ones
    // follow it, so the final check of the record also proves that none of them wrote anything.
    const Case cases[] = {
        {"bearer token", [&] { return SetAltText("Authorization: Bearer " + Bearer, id, "震源の地図"); }, 200},
        {"unknown media", [&] { return SetAltText(Signed(), "1234567", "地図"); }, 400},
        {"1,001 characters", [&] { return SetAltText(Signed(), id, longest + "。"); }, 400},
        {"alt text not a string",
         [&] {
             return Send("POST", Path, {Signed(), "Content-Type: application/json"},
                         R"({"id":")" + id + R"(","metadata":{"alt_text":{"text":5}}})");
         },
         400},
        {"unknown field",
         [&] {
             return Send("POST", Path, {Signed(), "Content-Type: application/json"},
                         R"({"media_id":")" + id + R"(","metadata":{"alt_text":{"text":"x"}}})");
         },
         400},
        {"no authorisation", [&] { return SetAltText("X-None: 1", id, "地図"); }, 401},
    };
    for (const Case& c : cases) {
        const FetchReply reply = c.Send();
        EXPECT_EQ(reply.Status, c.Status) << c.Name << ": " << reply.Body;
    }
    EXPECT_EQ(RecordOf(id).AltText, "震源の地図");
}

} // namespace

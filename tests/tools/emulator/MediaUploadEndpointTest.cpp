// The media upload endpoint: simple upload, the chunked protocol with segments in any order,
// its refusals, and the STATUS walk through configured processing states.
#include "ApiTestServer.h"

#include <openssl/sha.h>

#include <future>
#include <random>

using emulatortest::FetchReply;
using emulatortest::MimePart;
using emulatortest::OAuth1Header;

namespace {

// Drives the upload endpoint with multipart requests and compares its replies with the records the
// server keeps. A chunked upload goes through INIT, which hands out the id, then APPEND for the
// segments, then FINALIZE, and after that STATUS when processing states are configured; a simple
// upload does it all in one request. Requests are signed, and the base fixture supplies the
// helpers that build and send them. After refusals several tests also look at the records, because
// a refused request must leave no trace there.
constexpr std::size_t LargestSegment = 5242880;

// The sequence of mt19937 is fixed by the C++ standard, so the same seed gives the same bytes in
// every run and a failing hash can be reproduced. Each byte takes the low 8 bits of one generated
// number.
std::string RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator() & 0xff);
    return bytes;
}

// Writes the high half of each byte first, so 0x0f becomes "0f". The digest of 32 bytes gives 64
// lowercase characters, the form in which the server's record is compared.
std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        constexpr char digits[] = "0123456789abcdef";
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

// A PNG signature and IHDR chunk for a picture of that size; the rest is not looked at.
std::string PngHeader(unsigned width, unsigned height)
{
    // The explicit lengths are needed because the second piece starts with zero bytes, where a
    // plain C string would end: 4 bytes of chunk length and 4 of name make 8.
    std::string bytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0dIHDR", 8);
    // Writes each number with its highest byte first, as PNG requires: 640 is 0x280 and becomes 00
    // 00 02 80.
    for (unsigned value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes += static_cast<char>((value >> shift) & 0xff);
    // Width, height and these five bytes make 4 + 4 + 5 = 13, the chunk length announced above as
    // 0x0d.
    return bytes + std::string("\x08\x06\0\0\0", 5);
}

// With exceptions switched off, a body that is not JSON gives a discarded value instead of
// throwing out of the parser.
nlohmann::json JsonOf(const FetchReply& reply)
{
    return nlohmann::json::parse(reply.Body, nullptr, false);
}

// Keeps the order of the record, which is the order of arrival and not the order of the indexes.
std::vector<int> IndexesOf(const emulator::TMediaRecord& record)
{
    std::vector<int> indexes;
    for (const auto& segment : record.Segments)
        indexes.push_back(segment.Index);
    return indexes;
}

class MediaUploadEndpointTest : public emulatortest::ApiServerTest
{
};

TEST_F(MediaUploadEndpointTest, ChunkedUploadTakesSegmentsInAnyOrderAndReassemblesTheFile)
{
    // 612345 bytes: two segments of 300000 and a last one of 12345. The differing size makes a
    // wrongly placed segment easy to notice.
    const std::string file = RandomBytes(2 * 300000 + 12345, 1);
    const std::string header = OAuth1Header(UploadSigning());

    const FetchReply init = Upload(InitParts(file.size(), "video/mp4", "tweet_video"), header);
    ASSERT_EQ(init.Status, 202) << init.Body;
    const auto initJson = JsonOf(init);
    const std::string id = initJson.value("media_id_string", "");
    ASSERT_FALSE(id.empty());
    // The id is sent both as a number and as a string, and the two must agree. It is read as 64
    // bits so that a large id is not cut short.
    EXPECT_EQ(initJson["media_id"].get<std::uint64_t>(), std::stoull(id));
    EXPECT_EQ(initJson["expires_after_secs"], 86400);

    // Segment 2 first, then 0 and 1 at the same time, as a parallel client may deliver them.
    const FetchReply last = Upload(AppendParts(id, "2", file.substr(600000)), header);
    EXPECT_EQ(last.Status, 204);
    EXPECT_TRUE(last.Body.empty());
    // The lambdas capture by reference but only read the file, id and header, and both results are
    // collected before FINALIZE, which needs all segments to be there.
    auto first = std::async(std::launch::async,
                            [&] { return Upload(AppendParts(id, "0", file.substr(0, 300000)), header).Status; });
    auto middle = std::async(std::launch::async,
                             [&] { return Upload(AppendParts(id, "1", file.substr(300000, 300000)), header).Status; });
    EXPECT_EQ(first.get(), 204);
    EXPECT_EQ(middle.get(), 204);

    const FetchReply finalize = Upload(FinalizeParts(id), header);
    ASSERT_EQ(finalize.Status, 201) << finalize.Body;
    const auto finalJson = JsonOf(finalize);
    EXPECT_EQ(finalJson.value("media_id_string", ""), id);
    EXPECT_EQ(finalJson["size"], file.size());
    EXPECT_FALSE(finalJson.contains("processing_info"));

    const emulator::TMediaRecord record = RecordOf(id);
    EXPECT_TRUE(record.Chunked);
    EXPECT_EQ(record.TotalBytes, file.size());
    EXPECT_EQ(record.MediaType, "video/mp4");
    EXPECT_EQ(record.Category, "tweet_video");
    ASSERT_EQ(record.Segments.size(), 3u);
    // Segment 2 was sent first and stays first in the record, while the hash below matches only if
    // the file was put together by index.
    EXPECT_EQ(record.Segments.front().Index, 2);
    EXPECT_EQ(record.Segments.front().Size, 12345u);
    EXPECT_EQ(record.Sha256, Sha256Hex(file));
    EXPECT_TRUE(record.Finalized);
    // No processing states are configured here, so FINALIZE reports no processing_info and the
    // record has no state.
    EXPECT_TRUE(record.State.empty());
}

TEST_F(MediaUploadEndpointTest, InitWithoutCategoryAndItsRefusals)
{
    const std::string header = OAuth1Header(UploadSigning());
    const std::string id = Init(10, header, "image/gif", "");
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(RecordOf(id).Category.empty());

    struct Case
    {
        const char* Why;
        std::vector<MimePart> Parts;
    };
    // Apart from the unknown command, each case spoils one aspect of an otherwise acceptable INIT.
    // 536870913 is one byte more than 512 MiB, and "1e3" is a number but not plain decimal digits.
    const std::vector<Case> cases = {
        {"zero total", InitParts(0, "video/mp4", "tweet_video")},
        {"total beyond the service's largest file", InitParts(536870913, "video/mp4", "tweet_video")},
        {"media type without a subtype", InitParts(10, "video", "tweet_video")},
        {"unknown category", InitParts(10, "video/mp4", "tweet_movie")},
        {"fields out of order",
         {{"command", "INIT", {}, {}}, {"media_type", "video/mp4", {}, {}}, {"total_bytes", "10", {}, {}}}},
        {"total not decimal",
         {{"command", "INIT", {}, {}}, {"total_bytes", "1e3", {}, {}}, {"media_type", "video/mp4", {}, {}}}},
        {"unknown command", {{"command", "START", {}, {}}}},
    };
    for (const Case& c : cases) {
        const FetchReply reply = Upload(c.Parts, header);
        EXPECT_EQ(reply.Status, 400) << c.Why;
        EXPECT_EQ(JsonOf(reply).value("request", ""), UploadPath) << c.Why;
        EXPECT_FALSE(JsonOf(reply).value("error", "").empty()) << c.Why;
    }
    // Only the INIT at the top created a record; the refused ones added none.
    EXPECT_EQ(Server.Media().size(), 1u);
}

TEST_F(MediaUploadEndpointTest, AppendRefusesBadSegmentsAndKeepsTheUploadUsable)
{
    const std::string header = OAuth1Header(UploadSigning());
    // The totals are chosen to fit the segments. After segment 0 with 100 bytes, this upload lacks
    // exactly one segment of the largest size, while the small one lacks 50 bytes, so 51 more are
    // too many.
    const std::string id = Init(LargestSegment + 100, header);
    const std::string small = Init(150, header);
    ASSERT_EQ(Upload(AppendParts(id, "0", std::string(100, 'a')), header).Status, 204);
    ASSERT_EQ(Upload(AppendParts(small, "0", std::string(100, 'a')), header).Status, 204);

    struct Case
    {
        const char* Why;
        std::vector<MimePart> Parts;
        std::string ErrorHas;
    };
    std::vector<MimePart> withFileName = AppendParts(id, "1", "b");
    // Element 3 is the media part, after command, media_id and segment_index.
    withFileName[3].FileName = "segment.bin";
    std::vector<MimePart> withoutType = AppendParts(id, "1", "b");
    withoutType[3].Type.clear();
    // ErrorHas is a fragment that the message must contain. It makes sure that a case is refused
    // for its own reason and not for another mistake in the request.
    const std::vector<Case> cases = {
        {"index below 0", AppendParts(id, "-1", "b"), "segment_index"},
        {"index above 999", AppendParts(id, "1000", "b"), "segment_index"},
        {"index not a number", AppendParts(id, "one", "b"), "segment_index"},
        {"index seen before", AppendParts(id, "0", "b"), "already received"},
        {"segment above the service's 5 MiB", AppendParts(id, "1", std::string(LargestSegment + 1, 'c')), "5242880"},
        {"more bytes than total_bytes", AppendParts(small, "1", std::string(51, 'c')), "total"},
        {"unknown media id", AppendParts("1", "1", "b"), "media_id"},
        {"media part with a file name", withFileName, "media"},
        {"media part without its type", withoutType, "media"},
        {"parts out of order",
         {{"command", "APPEND", {}, {}},
          {"segment_index", "1", {}, {}},
          {"media_id", id, {}, {}},
          {"media", "b", {}, "application/octet-stream"}},
         "order"},
    };
    for (const Case& c : cases) {
        const FetchReply reply = Upload(c.Parts, header);
        EXPECT_EQ(reply.Status, 400) << c.Why;
        EXPECT_NE(JsonOf(reply).value("error", "").find(c.ErrorHas), std::string::npos) << c.Why << ": " << reply.Body;
    }

    // Only segment 0 is listed in either upload, so a refused segment neither occupies its index
    // nor counts towards the total. That is why index 1 can still be used below.
    EXPECT_EQ(IndexesOf(RecordOf(id)), std::vector<int>{0});
    EXPECT_EQ(IndexesOf(RecordOf(small)), std::vector<int>{0});
    // The refusals took nothing: a segment of exactly 5 MiB completes the file.
    EXPECT_EQ(Upload(AppendParts(id, "1", std::string(LargestSegment, 'd')), header).Status, 204);
    EXPECT_EQ(Upload(FinalizeParts(id), header).Status, 201);
    // Index 2 was never used, so this refusal comes from the upload being closed.
    EXPECT_EQ(Upload(AppendParts(id, "2", "e"), header).Status, 400) << "appended after FINALIZE";
    EXPECT_EQ(Upload(FinalizeParts(id), header).Status, 400) << "finalized twice";
}

TEST_F(MediaUploadEndpointTest, FinalizeNeedsContiguousSegmentsAddingUpToTheTotal)
{
    const std::string header = OAuth1Header(UploadSigning());
    // The total of 30 is approached in steps: segments 0 and 2 give 20 bytes with a gap, then 9
    // bytes for segment 1 close the gap but reach only 29.
    const std::string id = Init(30, header);
    ASSERT_EQ(Upload(AppendParts(id, "0", std::string(10, 'a')), header).Status, 204);
    ASSERT_EQ(Upload(AppendParts(id, "2", std::string(10, 'c')), header).Status, 204);

    const FetchReply gap = Upload(FinalizeParts(id), header);
    EXPECT_EQ(gap.Status, 400);
    EXPECT_EQ(JsonOf(gap).value("error", ""), "Segments do not add up to provided total file size.");
    EXPECT_FALSE(RecordOf(id).Finalized);

    // This APPEND also shows that a failed FINALIZE leaves the upload open for further segments.
    ASSERT_EQ(Upload(AppendParts(id, "1", std::string(9, 'b')), header).Status, 204);
    EXPECT_EQ(Upload(FinalizeParts(id), header).Status, 400) << "one byte short";
    // The hash is filled in only when FINALIZE succeeds.
    EXPECT_TRUE(RecordOf(id).Sha256.empty());

    // Five bytes match the total of 5 exactly, so the missing segment 0 is the only thing left to
    // refuse.
    const std::string other = Init(5, header);
    ASSERT_EQ(Upload(AppendParts(other, "1", "12345"), header).Status, 204);
    EXPECT_EQ(Upload(FinalizeParts(other), header).Status, 400) << "no segment 0";
    EXPECT_EQ(Upload(FinalizeParts("999"), header).Status, 400) << "unknown media id";
}

TEST_F(MediaUploadEndpointTest, OnlyRequestsSignedWithAnAccessTokenGetIn)
{
    emulatortest::OAuth1Signing wrongSecret = UploadSigning();
    wrongSecret.TokenSecret = "guess";
    // Signs with the application's credentials alone. Such a signature can be correct in itself,
    // but it names no user.
    emulatortest::OAuth1Signing consumerOnly = UploadSigning();
    consumerOnly.Token.clear();
    consumerOnly.TokenSecret.clear();
    // The URL is part of what OAuth 1 signs, so a header made for another address does not fit the
    // upload path.
    emulatortest::OAuth1Signing otherUrl = UploadSigning();
    otherUrl.Url = Server.BaseUrl() + "/1.1/media/other.json";
    const std::vector<std::pair<const char*, std::string>> headers = {
        {"no signature", "OAuth realm=\"\""},
        {"wrong token secret", OAuth1Header(wrongSecret)},
        {"no token", OAuth1Header(consumerOnly)},
        {"signed for another URL", OAuth1Header(otherUrl)},
    };
    for (const auto& [why, header] : headers) {
        const FetchReply reply = Upload(InitParts(10, "video/mp4", "tweet_video"), header);
        EXPECT_EQ(reply.Status, 401) << why;
        // All four cases get the same body, so the client does not learn from it which check
        // failed.
        EXPECT_EQ(reply.Body, R"({"errors":[{"code":32,"message":"Could not authenticate you."}]})") << why;
    }
    // The INIT parts themselves are valid, so an empty list shows that authentication comes before
    // any record is created.
    EXPECT_TRUE(Server.Media().empty());
}

TEST_F(MediaUploadEndpointTest, SimpleUploadAnswersWithTheImageFacts)
{
    // Only the first 29 bytes describe a picture, and the random rest keeps its size and hash
    // distinctive. The width and height in the reply must therefore come from that header.
    const std::string png = PngHeader(640, 480) + RandomBytes(1000, 2);
    const std::string header = OAuth1Header(UploadSigning());
    const FetchReply reply = Upload({{"media", png, "map.png", "application/octet-stream"}}, header);
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const auto json = JsonOf(reply);
    const std::string id = json.value("media_id_string", "");
    EXPECT_EQ(json["media_id"].get<std::uint64_t>(), std::stoull(id));
    EXPECT_EQ(json["size"], png.size());
    EXPECT_EQ(json["expires_after_secs"], 86400);
    EXPECT_EQ(json["image"], nlohmann::json::parse(R"({"image_type":"image/png","w":640,"h":480})"));

    const emulator::TMediaRecord record = RecordOf(id);
    EXPECT_FALSE(record.Chunked);
    EXPECT_TRUE(record.Finalized);
    EXPECT_EQ(record.Sha256, Sha256Hex(png));

    // Unknown bytes are known by the name's extension; with neither the service refuses them.
    EXPECT_EQ(Upload({{"media", "xyz", "photo.JPG", "application/octet-stream"}}, header).Status, 200);
    // Neither the bytes nor the extension point to an image here, whereas "photo.JPG" above passed
    // by its name alone, with the extension in capitals.
    EXPECT_EQ(Upload({{"media", "xyz", "notes.txt", "application/octet-stream"}}, header).Status, 400);
    // Even bytes that are recognisable as PNG do not make up for a missing file name.
    EXPECT_EQ(Upload({{"media", png, {}, "application/octet-stream"}}, header).Status, 400) << "no file name";
    EXPECT_EQ(
        Upload({{"media", std::string(LargestSegment + 1, 'x'), "big.png", "application/octet-stream"}}, header).Status,
        400);
    // The two accepted uploads, the PNG and "photo.JPG", are the only records; the refused files
    // left none.
    EXPECT_EQ(Server.Media().size(), 2u);
}

TEST_F(MediaUploadEndpointTest, MalformedMultipartBodiesAreRefused)
{
    const std::string header = OAuth1Header(UploadSigning());
    // Starts after a boundary line: one header, the empty line that ends the headers, and the
    // value INIT. Each case adds its own boundaries around it or leaves them out.
    const std::string disposition = "Content-Disposition: form-data; name=\"command\"\r\n\r\nINIT\r\n";
    struct Case
    {
        const char* Why;
        std::string ContentType;
        std::string Body;
    };
    const std::vector<Case> cases = {
        {"no boundary parameter", "multipart/form-data", "--b\r\n" + disposition + "--b--\r\n"},
        {"not multipart", "application/json", R"({"command":"INIT"})"},
        {"no opening boundary", "multipart/form-data; boundary=b", disposition + "--b--\r\n"},
        {"no closing boundary", "multipart/form-data; boundary=b", "--b\r\n" + disposition},
        {"header line without a colon", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition form-data; name=\"command\"\r\n\r\nINIT\r\n--b--\r\n"},
        {"part without a name", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data\r\n\r\nINIT\r\n--b--\r\n"},
        {"part without a disposition", "multipart/form-data; boundary=b",
         "--b\r\nContent-Type: text/plain\r\n\r\nINIT\r\n--b--\r\n"},
        {"headers never end", "multipart/form-data; boundary=b",
         "--b\r\nContent-Disposition: form-data; name=\"command\"\r\n--b--\r\n"},
    };
    for (const Case& c : cases) {
        // Sends the raw body through Send, because Upload builds its form from parts and could not
        // produce these broken ones. One signature serves all cases, as OAuth 1 does not cover a
        // multipart body, so the answer is 400 and not 401.
        const FetchReply reply =
            Send("POST", UploadPath, {"Authorization: " + header, "Content-Type: " + c.ContentType}, c.Body);
        EXPECT_EQ(reply.Status, 400) << c.Why;
    }
    EXPECT_TRUE(Server.Media().empty());

    // The same body, well formed, with a quoted boundary and a preamble, is read.
    const std::string good = "preamble\r\n--b\r\n" + disposition +
                             "--b\r\nContent-Disposition: form-data; name=\"total_bytes\"\r\n\r\n4\r\n"
                             "--b\r\nContent-Disposition: form-data; name=\"media_type\"\r\n\r\nimage/gif\r\n--b--\r\n";
    const FetchReply reply = Send(
        "POST", UploadPath, {"Authorization: " + header, "Content-Type: multipart/form-data; boundary=\"b\""}, good);
    // 202 is the answer to INIT, so the command, total and media type were all read. The text
    // before the first boundary was skipped and the quotes were not taken as part of the boundary.
    EXPECT_EQ(reply.Status, 202) << reply.Body;
}

TEST_F(MediaUploadEndpointTest, StatusWalksTheConfiguredStatesOneStepPerRequest)
{
    emulator::TApiSettings api;
    // A step without a number means that the reply must leave out check_after_secs, which differs
    // from a value of 0.
    api.Processing = {{"pending", 2}, {"in_progress", 1}, {"succeeded", std::nullopt}};
    EnableApi(api);
    const std::string header = OAuth1Header(UploadSigning());
    const std::string id = Init(4, header);
    ASSERT_EQ(Status(id).Status, 400) << "STATUS before FINALIZE";
    ASSERT_EQ(Upload(AppendParts(id, "0", "abcd"), header).Status, 204);

    const FetchReply finalize = Upload(FinalizeParts(id), header);
    ASSERT_EQ(finalize.Status, 201);
    // FINALIZE already reports the first state, so the first STATUS request below gets the second
    // one.
    EXPECT_EQ(JsonOf(finalize)["processing_info"],
              nlohmann::json::parse(R"({"state":"pending","check_after_secs":2})"));
    EXPECT_EQ(RecordOf(id).State, "pending");

    // Three requests for the two remaining states: the last state is repeated once the list is
    // used up. -1 marks a reply that must not contain check_after_secs.
    const std::vector<std::pair<std::string, int>> expected = {
        {"in_progress", 1}, {"succeeded", -1}, {"succeeded", -1}};
    for (const auto& [state, checkAfter] : expected) {
        const FetchReply status = Status(id);
        ASSERT_EQ(status.Status, 200) << status.Body;
        const auto info = JsonOf(status)["processing_info"];
        EXPECT_EQ(info["state"], state);
        EXPECT_EQ(info.contains("check_after_secs"), checkAfter >= 0);
        // The guard is needed because info is const: nlohmann::json does not allow reading a key
        // that is absent from a const object.
        if (checkAfter >= 0) {
            EXPECT_EQ(info["check_after_secs"], checkAfter);
        }
        // The record moves along with the replies, so a test can read the current state without
        // sending another STATUS, which would advance it.
        EXPECT_EQ(RecordOf(id).State, state);
    }

    // The query takes part in the signature: a header signed without it is refused.
    const FetchReply unsigned_query = Send("GET", std::string(UploadPath) + "?command=STATUS&media_id=" + id,
                                           {"Authorization: " + OAuth1Header(UploadSigning("GET"))});
    EXPECT_EQ(unsigned_query.Status, 401);
}

TEST_F(MediaUploadEndpointTest, ProcessingCanEndInFailure)
{
    emulator::TApiSettings api;
    // The upload itself takes the first state, so a single STATUS request is enough to reach
    // "failed".
    api.Processing = {{"in_progress", std::nullopt}, {"failed", std::nullopt}};
    EnableApi(api);
    const std::string id = UploadComplete("abcd");
    const FetchReply status = Status(id);
    EXPECT_EQ(JsonOf(status)["processing_info"]["state"], "failed");
    EXPECT_EQ(RecordOf(id).State, "failed");
}

TEST(ProcessingStepsTest, ParsesTheOptionText)
{
    const auto steps = emulator::ParseProcessingSteps("pending:1,in_progress:0,succeeded");
    ASSERT_TRUE(steps);
    ASSERT_EQ(steps->size(), 3u);
    EXPECT_EQ((*steps)[0].State, "pending");
    EXPECT_EQ((*steps)[0].CheckAfterSecs, 1);
    // A written 0 is kept as a value, while the step without a colon has none at all. The two lead
    // to different replies, so the parser must not confuse them.
    EXPECT_EQ((*steps)[1].CheckAfterSecs, 0);
    EXPECT_FALSE((*steps)[2].CheckAfterSecs);
    EXPECT_TRUE(emulator::ParseProcessingSteps("")->empty());
    // One bad item spoils the whole list: an unknown state, a colon without a number, a negative
    // or non-numeric delay, and an empty item in the middle or after a final comma.
    for (const char* bad : {"done", "pending:", "pending:-1", "pending:x", "pending,,succeeded", "succeeded,"})
        EXPECT_FALSE(emulator::ParseProcessingSteps(bad)) << bad;
}

} // namespace

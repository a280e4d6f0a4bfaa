// Every request is kept as sent: method, raw path and query, all headers, the body byte for byte.
#include "CurlFetch.h"
#include "TempFolder.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fstream>

using emulator::TRecordedRequest;
using emulatortest::Fetch;
using emulatortest::FetchRequest;
using emulatortest::HeaderList;
using emulatortest::HeadersNamed;
using emulatortest::HeaderValue;

namespace {

// Every test starts with a running server of its own, so the recorded requests and connection
// serials begin empty.
class EmulatorRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override { Server.Start(); }

    // The request is taken by value because its Url is overwritten here. Each call goes through
    // the one-shot Fetch and so opens a new connection. A failed assertion leaves only this
    // helper; the calling test goes on.
    void Send(const std::string& pathAndQuery, FetchRequest request = {})
    {
        request.Url = Server.BaseUrl() + pathAndQuery;
        ASSERT_EQ(Fetch(request, Server.CaFile()).Code, CURLE_OK);
    }

    emulator::TEmulator Server;
};

// The length is given because the text begins with a zero byte, where a plain conversion would
// stop. It adds up as 4 + 2 + 1 + 7 + 1 = 15 bytes, the space before the word and the final zero
// included. The 0xff byte can never occur in UTF-8, which the record file test relies on.
const std::string BinaryBody = std::string("\x00\x01\xff\xfe\r\n\x80 binary\x00", 15);

TEST_F(EmulatorRecordingTest, MethodRawPathQueryAndEveryHeaderAreRecorded)
{
    FetchRequest request;
    request.Headers = {"Authorization: OAuth first", "Authorization: Bearer second",
                       "Accept: text/html\\tapplication/xhtml+xml", "X-Custom:   spaced value",
                       "REMOTE_ADDR: 10.9.8.7"};
    Send("/1.1/account/verify%20me.json?include_email=true&x=%2F%20a+b", request);

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 1u);
    const TRecordedRequest& got = recorded[0];
    EXPECT_EQ(got.Method, "GET");
    // Path and query are split at the question mark but not decoded: %20 and %2F stay as they are,
    // and the plus sign does not become a space.
    EXPECT_EQ(got.Path, "/1.1/account/verify%20me.json");
    EXPECT_EQ(got.Query, "include_email=true&x=%2F%20a+b");
    // A repeated header keeps both entries in the order sent; a map keyed by name would lose one.
    EXPECT_EQ(HeadersNamed(got.Headers, "Authorization"),
              (HeaderList{{"Authorization", "OAuth first"}, {"Authorization", "Bearer second"}}));
    EXPECT_EQ(HeaderValue(got.Headers, "Accept"), "text/html\\tapplication/xhtml+xml");
    // The blanks between the colon and the value are not part of the value, so the three spaces
    // sent are gone.
    EXPECT_EQ(HeaderValue(got.Headers, "X-Custom"), "spaced value");
    EXPECT_EQ(HeaderValue(got.Headers, "Host"),
              "127.0.0.1:" + Server.BaseUrl().substr(Server.BaseUrl().rfind(':') + 1));
    // Only what the client sent: the server library's own connection entries are left out,
    // a client's header of the same name is kept.
    EXPECT_EQ(HeadersNamed(got.Headers, "REMOTE_ADDR"), (HeaderList{{"REMOTE_ADDR", "10.9.8.7"}}));
    // HeaderValue returns empty text for a header that is absent, so this checks that the names
    // were not recorded.
    for (const std::string added : {"REMOTE_PORT", "LOCAL_ADDR", "LOCAL_PORT"})
        EXPECT_EQ(HeaderValue(got.Headers, added), "") << added;
    EXPECT_EQ(got.Body, "");
}

TEST_F(EmulatorRecordingTest, BinaryBodyIsRecordedByteForByte)
{
    FetchRequest request;
    request.Method = "POST";
    request.Headers = {"Content-Type: application/octet-stream"};
    request.Body = BinaryBody;
    Send("/1.1/media/upload.json", request);

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].Method, "POST");
    EXPECT_EQ(recorded[0].Body, BinaryBody);
    EXPECT_EQ(HeaderValue(recorded[0].Headers, "Content-Length"), std::to_string(BinaryBody.size()));
}

TEST_F(EmulatorRecordingTest, MultipartBodyIsRecordedRawWithItsContentType)
{
    FetchRequest request;
    // Method is left at GET, but the fields make curl build a multipart body and send a POST.
    request.MultipartFields = {{"command", "APPEND"}, {"media", BinaryBody}};
    Send("/1.1/media/upload.json", request);

    const auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 1u);
    // curl picks a new boundary for each request, so it has to be read from the recorded header
    // before the expected body can be put together.
    const std::string contentType = HeaderValue(recorded[0].Headers, "Content-Type");
    const std::string prefix = "multipart/form-data; boundary=";
    ASSERT_EQ(contentType.rfind(prefix, 0), 0u) << contentType;
    const std::string boundary = contentType.substr(prefix.size());
    // Each part opens with two dashes and the boundary, and the closing one has two more dashes
    // after it. The binary field is included as it is, zero bytes and line breaks too, so any
    // rewriting of the body would show.
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"command\"\r\n\r\nAPPEND\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n" + BinaryBody + "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(recorded[0].Body, expected);
}

TEST_F(EmulatorRecordingTest, RequestsKeepArrivalOrderUntilCleared)
{
    // Send returns only after the reply, so the requests never overlap and their order is certain.
    for (const std::string path : {"/a", "/b", "/c"})
        Send(path);
    auto recorded = Server.Requests();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].Path, "/a");
    EXPECT_EQ(recorded[1].Path, "/b");
    EXPECT_EQ(recorded[2].Path, "/c");

    Server.ClearRequests();
    EXPECT_TRUE(Server.Requests().empty());
    Send("/d");
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Path, "/d");
}

// A line that is not complete JSON makes parse throw and fails the test, blank lines included. A
// missing file yields no lines, which the caller's size check catches.
std::vector<nlohmann::json> ReadLines(const std::filesystem::path& file)
{
    std::vector<nlohmann::json> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(nlohmann::json::parse(line));
    return lines;
}

// EVP_EncodeBlock writes four characters for every three bytes begun, plus a closing zero that
// needs the extra byte. For the 15 bytes of BinaryBody the buffer is 4 * 5 + 1 = 21; the call
// returns 20, without the zero, and the text is cut to that.
std::string Base64(const std::string& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                   reinterpret_cast<const unsigned char*>(bytes.data()),
                                                   static_cast<int>(bytes.size()))));
    return out;
}

TEST_F(EmulatorRecordingTest, RecordFileGetsOneJsonLinePerRequest)
{
    testsupport::TempFolder folder;
    const auto file = folder / "requests.jsonl";
    {
        // The enclosing block closes the stream, so this line is on disk before the server opens
        // the file.
        std::ofstream earlier(file);
        earlier << R"({"method":"GET","path":"/earlier","query":"","headers":[],"body":""})" << '\n';
    }
    Server.SetRecordFile(file.string());

    FetchRequest text;
    text.Method = "POST";
    text.Headers = {"Authorization: one", "Authorization: two"};
    // The same character appears once percent-encoded and once as raw UTF-8 bytes, so decoding or
    // escaping either form would change the recorded body.
    text.Body = "status=%E3%81%82&x=\xE3\x81\x82";
    Send("/2/tweets?a=1", text);
    FetchRequest binary;
    binary.Method = "PUT";
    binary.Body = BinaryBody;
    Send("/upload", binary);

    // The file is read right after the last reply with no waiting, so each line must have reached
    // it by the time Fetch returns.
    const auto lines = ReadLines(file);
    ASSERT_EQ(lines.size(), 3u); // appended, the earlier line kept
    EXPECT_EQ(lines[0]["path"], "/earlier");

    const auto& first = lines[1];
    EXPECT_EQ(first["method"], "POST");
    EXPECT_EQ(first["path"], "/2/tweets");
    EXPECT_EQ(first["query"], "a=1");
    EXPECT_EQ(first["body"], text.Body);
    EXPECT_EQ(first["connection"], 1);
    EXPECT_EQ(first["connections_accepted"], 1);
    EXPECT_FALSE(first.contains("body_base64"));
    std::vector<std::string> authorizations;
    // Headers are stored as pairs in an array and not as an object, whose keys would merge the two
    // Authorization entries.
    for (const auto& header : first["headers"]) {
        ASSERT_EQ(header.size(), 2u);
        if (header[0] == "Authorization")
            authorizations.push_back(header[1]);
    }
    EXPECT_EQ(authorizations, (std::vector<std::string>{"one", "two"}));

    const auto& second = lines[2];
    EXPECT_EQ(second["method"], "PUT");
    EXPECT_EQ(second["connection"], 2); // each Send is a client of its own
    EXPECT_EQ(second["connections_accepted"], 2);
    // JSON text must be valid UTF-8, which this body is not, so it is stored under body_base64
    // instead. A reader of the file has to expect either key.
    EXPECT_FALSE(second.contains("body"));
    EXPECT_EQ(second["body_base64"], Base64(BinaryBody));
}

TEST_F(EmulatorRecordingTest, FailingRecordFileStillAnswersAndKeepsTheRequest)
{
    Server.SetRecordFile("/dev/full"); // opens, but every write fails
    emulator::TCannedResponse canned;
    canned.Body = "answered";
    Server.SetResponse("/kept", canned);

    FetchRequest request;
    request.Url = Server.BaseUrl() + "/kept";
    const auto reply = Fetch(request, Server.CaFile());
    // The lost line must neither change the answer nor drop the copy kept in memory.
    EXPECT_EQ(reply.Status, 200);
    EXPECT_EQ(reply.Body, "answered");
    ASSERT_EQ(Server.Requests().size(), 1u);
    EXPECT_EQ(Server.Requests()[0].Path, "/kept");
}

TEST(EmulatorRecordFileTest, UnwritableRecordFileIsRefused)
{
    testsupport::TempFolder folder;
    emulator::TEmulator server;
    // The folder in between is never created, so the file cannot be opened and the call itself
    // throws. /dev/full above does open and fails only later, when written to.
    EXPECT_THROW(server.SetRecordFile((folder / "missing" / "requests.jsonl").string()), std::runtime_error);
}

} // namespace

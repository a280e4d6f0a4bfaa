// The Misskey endpoints: what a correct client gets back, and what the server refuses.
#include "CurlFetch.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

using emulatortest::FetchReply;
using emulatortest::FetchRequest;
using emulatortest::MimePart;

namespace {

// The refusal cases use a token that differs in the last character only, so a comparison of just
// the beginning would be noticed.
constexpr const char* Token = "token-Abc123";
// Small, so that the tests can stand on both sides of the limit with short texts: 20 characters
// pass, 21 do not.
constexpr int MaxText = 20;
// Three bytes of UTF-8 each, one code point each.
const std::string Shindo = "震";

// Counts pieces, not bytes: Shindo repeated 20 times is 20 code points but 60 bytes. A count of
// zero or less gives an empty text.
std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// The digest as 32 lower-case hex digits, the form in which the server reports a file's MD5.
std::string Md5Hex(const std::string& bytes)
{
    // Room for the longest digest OpenSSL has; the length it fills in, 16 for MD5, says how much
    // of it counts.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        static constexpr char Digits[] = "0123456789abcdef";
        // High half first, so that the byte 0x3f becomes "3f".
        hex += Digits[digest[i] >> 4];
        hex += Digits[digest[i] & 0x0f];
    }
    return hex;
}

// A PNG header of 3 x 2 pixels, as far as the server reads one.
std::string SmallPng()
{
    // The length 24 is given because the literal contains zero bytes and would otherwise be cut at
    // the first. It covers 8 bytes of signature, 4 of chunk length, 4 of chunk name and 4 each of
    // width and height, big-endian. With 40 bytes of filler the file has 64.
    return std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x03\0\0\0\x02", 24) + std::string(40, '\x07');
}

// Requests go over HTTP through Call, Note and Upload, which return the raw reply; IdIn and
// ErrorCode read that reply. What the server really stored is then read directly from Server, so a
// test can compare the answer with the stored state. No helper adds the token, which lets a case
// leave it out, misspell it or place it elsewhere.
class MisskeyEndpointTest : public ::testing::Test
{
protected:
    // Tests that need other settings call EnableMisskey a second time, which also starts them with
    // no notes.
    void SetUp() override
    {
        Server.Start();
        Server.EnableMisskey(Settings());
    }

    // A fresh copy for each caller, to be changed before it is passed to EnableMisskey.
    static emulator::TMisskeySettings Settings()
    {
        emulator::TMisskeySettings settings;
        settings.Token = Token;
        settings.MaxNoteTextLength = MaxText;
        return settings;
    }

    FetchReply Call(const std::string& path, const std::string& body, std::vector<std::string> headers = {})
    {
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + path;
        request.Headers = std::move(headers);
        // Added after the caller's own headers, so callers pass only what is special, such as an
        // Authorization header.
        request.Headers.push_back("Content-Type: application/json");
        request.Body = body;
        // A server that does not answer fails the test after 5 seconds and does not hang the run.
        request.TimeoutMs = 5000;
        return Fetch(request, Server.CaFile());
    }

    FetchReply Note(nlohmann::json body) { return Call("/api/notes/create", body.dump()); }

    // The parts are sent in the order given. That order matters, since the server ignores fields
    // that follow the file.
    FetchReply Upload(const std::vector<MimePart>& parts)
    {
        FetchRequest request;
        request.Method = "POST";
        request.Url = Server.BaseUrl() + "/api/drive/files/create";
        // Keeps libcurl from sending "Expect: 100-continue" and waiting before the body.
        request.Headers = {"Expect:"};
        request.MimeParts = parts;
        return Fetch(request, Server.CaFile());
    }

    // The id of a note or file the answer made.
    static std::string IdIn(const FetchReply& reply)
    {
        // Two shapes are read: a created note sits inside "createdNote", while a file has its id
        // at the top level. Anything that is not a JSON object gives an empty id.
        const auto json = nlohmann::json::parse(reply.Body, nullptr, false);
        if (json.is_object() && json.contains("createdNote"))
            return json["createdNote"].value("id", "");
        return json.is_object() ? json.value("id", "") : "";
    }

    // The error code of a refusal, after checking the document's shape.
    static std::string ErrorCode(const FetchReply& reply)
    {
        // A malformed document yields a description in place of a code. It matches no expected
        // code, so the failed comparison prints what was wrong.
        const auto json = nlohmann::json::parse(reply.Body, nullptr, false);
        if (!json.is_object() || !json.contains("error"))
            return "no error document: " + reply.Body;
        const auto& error = json["error"];
        // A refusal must carry all four fields as strings, or the first one lacking is named.
        for (const char* field : {"message", "code", "id", "kind"})
            if (!error.contains(field) || !error[field].is_string())
                return std::string("error without ") + field;
        return error["code"];
    }

    // GoogleTest builds a new fixture object for each test, so notes, files, limits and faults do
    // not pass from one test to another.
    emulator::TEmulator Server;
};

TEST_F(MisskeyEndpointTest, NoteChecks)
{
    // The cases need the id of a real file and of a real note, so both are made first; ASSERT
    // stops the test if either fails.
    const FetchReply file = Upload({{"i", Token, {}, {}}, {"file", SmallPng(), "map.png", "image/png"}});
    ASSERT_EQ(file.Status, 200) << file.Body;
    const std::string fileId = IdIn(file);
    const FetchReply first = Note({{"i", Token}, {"text", "最初の地震"}});
    ASSERT_EQ(first.Status, 200) << first.Body;
    const std::string noteId = IdIn(first);

    struct Case
    {
        const char* Name;
        // Run by the loop, not while the table is built, so notes are created in table order. The
        // checks after the loop rely on that order.
        std::function<FetchReply()> Send;
        long Status;
        const char* Code; // of the error document; empty for a created note
    };
    const Case cases[] = {
        {"text and a map",
         [&] {
             // The list is spelled as json::array because a single value in braces may be taken
             // for the value itself. The null cw shows that an explicit null is accepted.
             return Note({{"i", Token},
                          {"text", "震度3"},
                          {"fileIds", nlohmann::json::array({fileId})},
                          {"visibility", "home"},
                          {"cw", nullptr}});
         },
         200, ""},
        {"map alone",
         [&] {
             // Text and visibility are both left out; the stored note is checked below for an
             // absent text and the default visibility.
             return Note({{"i", Token}, {"fileIds", nlohmann::json::array({fileId})}});
         },
         200, ""},
        {"reply to a note made",
         [&] {
             return Note({{"i", Token}, {"text", "続報"}, {"replyId", noteId}});
         },
         200, ""},
        {"text of exactly the limit",
         [&] {
             // 20 code points are 60 bytes in UTF-8. Acceptance shows that the limit counts
             // characters, not bytes.
             return Note({{"i", Token}, {"text", Repeat(Shindo, MaxText)}});
         },
         200, ""},
        {"token in the Authorization header",
         [&] {
             // The body has no "i" field, so the header alone has to identify the account.
             return Call("/api/notes/create", R"({"text":"bearer"})", {std::string("Authorization: Bearer ") + Token});
         },
         200, ""},
        {"unknown reply",
         [&] {
             return Note({{"i", Token}, {"text", "x"}, {"replyId", "9zzzzzzzzz"}});
         },
         400, "NO_SUCH_REPLY_TARGET"},
        {"unknown file",
         [&] {
             // The first id is good and the second unknown: one unknown file refuses the whole
             // note, and nothing is stored for it.
             return Note({{"i", Token}, {"text", "x"}, {"fileIds", nlohmann::json::array({fileId, "9zzzzzzzzz"})}});
         },
         400, "NO_SUCH_FILE"},
        {"text one past the limit",
         [&] {
             return Note({{"i", Token}, {"text", Repeat(Shindo, MaxText + 1)}});
         },
         400, "INVALID_PARAM"},
        {"wrong token",
         [&] {
             return Note({{"i", "token-Abc124"}, {"text", "x"}});
         },
         401, "AUTHENTICATION_FAILED"},
        {"no token",
         [&] {
             return Note({{"text", "x"}});
         },
         401, "CREDENTIAL_REQUIRED"},
        {"unknown visibility",
         [&] {
             return Note({{"i", Token}, {"text", "x"}, {"visibility", "unlisted"}});
         },
         400, "INVALID_PARAM"},
        {"neither text nor files",
         [&] {
             return Note({{"i", Token}, {"visibility", "home"}});
         },
         400, "INVALID_PARAM"},
        {"body not JSON", [&] { return Call("/api/notes/create", std::string("{\"i\":\"") + Token + "\","); }, 400,
         "INVALID_PARAM"},
    };
    // Starts at 1 for the note made before the table. The five accepted cases bring it to 6.
    std::size_t made = 1;
    for (const Case& c : cases) {
        const FetchReply reply = c.Send();
        EXPECT_EQ(reply.Status, c.Status) << c.Name << ": " << reply.Body;
        // Checked for created notes and refusals alike: both come with the same content type.
        EXPECT_EQ(emulatortest::HeaderValue(reply.Headers, "Content-Type"), "application/json; charset=utf-8")
            << c.Name;
        if (*c.Code)
            EXPECT_EQ(ErrorCode(reply), c.Code) << c.Name;
        else
            made += reply.Status == 200;
    }

    const auto notes = Server.MisskeyNotes();
    // ASSERT, because the lines below index into the list. Index 0 is the note made before the
    // table, so 1, 2 and 3 are the first three cases.
    ASSERT_EQ(notes.size(), made);
    EXPECT_EQ(notes[1].Text, "震度3");
    EXPECT_EQ(notes[1].FileIds, std::vector<std::string>{fileId});
    EXPECT_EQ(notes[1].Visibility, "home");
    EXPECT_FALSE(notes[2].Text.has_value());
    EXPECT_EQ(notes[2].Visibility, "public");
    EXPECT_EQ(notes[3].ReplyId, noteId);
    EXPECT_NE(notes[1].Id, notes[2].Id);
}

// notes/delete takes the account's own note once, answering 204 without a body, as the server does;
// another account's note and an unknown one are refused, and neither goes.
TEST_F(MisskeyEndpointTest, DeleteTakesOnlyTheAccountsOwnNote)
{
    // The other account's note exists only as an id in the settings; it does not show up among the
    // stored notes at the end.
    emulator::TMisskeySettings settings = Settings();
    settings.OthersNoteIds = {"9othersnote"};
    // Replaces the settings from SetUp, so it has to come before the two notes are made.
    Server.EnableMisskey(settings);
    const std::string kept = IdIn(Note({{"i", Token}, {"text", "残す"}}));
    const std::string doomed = IdIn(Note({{"i", Token}, {"text", "消す"}}));
    ASSERT_FALSE(kept.empty());
    ASSERT_FALSE(doomed.empty());
    auto remove = [this](nlohmann::json body) { return Call("/api/notes/delete", body.dump()); };

    struct Case
    {
        const char* Name;
        nlohmann::json Body;
        long Status;
        const char* Code; // of the error document; empty: deleted
    };
    // The order matters. The first two refusals name the doomed note and must leave it in place,
    // or the deletion further down would not find it. The repeat after the deletion gets the same
    // code as an id that was never there.
    const Case cases[] = {
        {"wrong token", {{"i", "token-Abc124"}, {"noteId", doomed}}, 401, "AUTHENTICATION_FAILED"},
        {"no token", {{"noteId", doomed}}, 401, "CREDENTIAL_REQUIRED"},
        {"no note named", {{"i", Token}}, 400, "INVALID_PARAM"},
        {"another account's note", {{"i", Token}, {"noteId", "9othersnote"}}, 400, "ACCESS_DENIED"},
        {"unknown note", {{"i", Token}, {"noteId", "9zzzzzzzzz"}}, 400, "NO_SUCH_NOTE"},
        {"own note", {{"i", Token}, {"noteId", doomed}}, 204, ""},
        {"own note, once more", {{"i", Token}, {"noteId", doomed}}, 400, "NO_SUCH_NOTE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const FetchReply reply = remove(c.Body);
        EXPECT_EQ(reply.Status, c.Status) << reply.Body;
        if (*c.Code)
            EXPECT_EQ(ErrorCode(reply), c.Code);
        else
            EXPECT_EQ(reply.Body, "");
    }
    // Of the two notes made, the refused calls took none and the accepted one took only its own.
    const auto notes = Server.MisskeyNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Id, kept);
    // The listing leaves it out too, and the other account's note may still be replied to.
    const FetchReply listed =
        Call("/api/users/notes", nlohmann::json{{"i", Token}, {"userId", settings.UserId}}.dump());
    EXPECT_EQ(listed.Body.find(doomed), std::string::npos) << listed.Body;
    EXPECT_NE(listed.Body.find(kept), std::string::npos) << listed.Body;
    EXPECT_EQ(Note({{"i", Token}, {"text", "返信"}, {"replyId", "9othersnote"}}).Status, 200);
}

TEST_F(MisskeyEndpointTest, CreatedNoteDescribesItsFiles)
{
    const std::string png = SmallPng();
    const std::string fileId = IdIn(Upload({{"i", Token, {}, {}}, {"file", png, "map.png", "image/png"}}));
    const FetchReply reply = Note({{"i", Token}, {"text", "地図"}, {"fileIds", nlohmann::json::array({fileId})}});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    // Copied out of the parsed temporary, which is gone after this statement.
    const auto note = nlohmann::json::parse(reply.Body)["createdNote"];
    EXPECT_EQ(note["text"], "地図");
    EXPECT_EQ(note["visibility"], "public");
    EXPECT_TRUE(note["replyId"].is_null());
    EXPECT_EQ(note["fileIds"], nlohmann::json::array({fileId}));
    ASSERT_EQ(note["files"].size(), 1u);
    EXPECT_EQ(note["files"][0]["id"], fileId);
    // Computed over the bytes sent, so it fails if the server altered the file on the way in.
    EXPECT_EQ(note["files"][0]["md5"], Md5Hex(png));
    // ISO 8601 in UTC with milliseconds
    EXPECT_TRUE(
        std::regex_match(note["createdAt"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << note["createdAt"];
}

TEST_F(MisskeyEndpointTest, FileUploadKeepsItsComment)
{
    const std::string png = SmallPng();
    // 512 code points, 1536 bytes: exactly the longest comment allowed. The refused case below
    // adds one more character to make 513.
    const std::string altText = Repeat(Shindo, 512);
    const FetchReply reply = Upload({{"i", Token, {}, {}},
                                     {"comment", altText, {}, {}},
                                     {"isSensitive", "false", {}, {}},
                                     {"file", png, "map.png", "application/octet-stream"}});
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    const auto json = nlohmann::json::parse(reply.Body);
    EXPECT_EQ(json["comment"], altText);
    EXPECT_EQ(json["type"], "image/png"); // from the bytes, not the part's type
    EXPECT_EQ(json["name"], "map.png");
    // 64 bytes: 24 of header and 40 of filler.
    EXPECT_EQ(json["size"], png.size());
    // The width is read from the header that SmallPng writes, not sent by the client.
    EXPECT_EQ(json["properties"]["width"], 3);

    const auto files = Server.MisskeyFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].Id, json["id"]);
    EXPECT_EQ(files[0].Comment, altText);
    EXPECT_EQ(files[0].Md5, Md5Hex(png));

    struct Case
    {
        const char* Name;
        std::vector<MimePart> Parts;
        long Status;
        const char* Code;
    };
    const Case refused[] = {
        {"comment one past 512",
         {{"i", Token, {}, {}}, {"comment", altText + "。", {}, {}}, {"file", png, "map.png", "image/png"}},
         400,
         "INVALID_PARAM"},
        {"no file", {{"i", Token, {}, {}}, {"comment", "地図", {}, {}}}, 400, "INVALID_PARAM"},
        // The server takes only the fields that come before the file.
        {"token after the file",
         {{"file", png, "map.png", "image/png"}, {"i", Token, {}, {}}},
         401,
         "CREDENTIAL_REQUIRED"},
        {"wrong token", {{"i", "nope", {}, {}}, {"file", png, "map.png", "image/png"}}, 401, "AUTHENTICATION_FAILED"},
    };
    for (const Case& c : refused) {
        // Each refusal must come with a well-formed error document as well as the right status,
        // since ErrorCode checks its shape.
        const FetchReply answer = Upload(c.Parts);
        EXPECT_EQ(answer.Status, c.Status) << c.Name << ": " << answer.Body;
        EXPECT_EQ(ErrorCode(answer), c.Code) << c.Name;
    }
    // Still only the first upload: a refused one leaves no file behind, even where the file part
    // itself was good.
    EXPECT_EQ(Server.MisskeyFiles().size(), 1u);
}

TEST_F(MisskeyEndpointTest, MetaReportsTheTextLimitWithoutAToken)
{
    // No "i" field and no Authorization header: a client can learn the limit before it has a
    // token.
    const FetchReply reply = Call("/api/meta", R"({"detail":false})");
    ASSERT_EQ(reply.Status, 200) << reply.Body;
    EXPECT_EQ(nlohmann::json::parse(reply.Body)["maxNoteTextLength"], MaxText);
    EXPECT_EQ(Call("/api/meta", "{}").Status, 200);
}

// What a keeper of the connection asks for: the web client's manifest, for anyone.
TEST_F(MisskeyEndpointTest, TheManifestAnswersAHeadOrGetWithoutAToken)
{
    // One request object serves all three calls and only the method changes, so the differing
    // answers come from the method alone.
    FetchRequest request;
    request.Method = "HEAD";
    request.Url = Server.BaseUrl() + "/manifest.json";
    request.TimeoutMs = 5000;
    const FetchReply head = Fetch(request, Server.CaFile());
    EXPECT_EQ(head.Status, 200);
    EXPECT_EQ(emulatortest::HeaderValue(head.Headers, "Content-Type"), "application/manifest+json");
    request.Method = "GET";
    const FetchReply got = Fetch(request, Server.CaFile());
    ASSERT_EQ(got.Status, 200);
    // Unparsable text contains no "name", so the check fails and prints the body where a throwing
    // parse would end the test.
    EXPECT_TRUE(nlohmann::json::parse(got.Body, nullptr, false).contains("name")) << got.Body;
    request.Method = "POST";
    EXPECT_EQ(Fetch(request, Server.CaFile()).Status, 404);
}

TEST_F(MisskeyEndpointTest, SpentLimitAnswers429WithRetryAfterUntilEnabledAfresh)
{
    emulator::TMisskeySettings settings = Settings();
    // Two calls are allowed in 600 seconds. The note and the refused call below use them up, and
    // the third gets 429.
    settings.NoteLimit = 2;
    settings.NoteLimitWindow = std::chrono::seconds(600);
    Server.EnableMisskey(settings);
    EXPECT_EQ(Note({{"i", Token}, {"text", "1"}}).Status, 200);
    EXPECT_EQ(Note({{"i", Token}, {"visibility", "bad"}}).Status, 400); // a refused call counts too
    const FetchReply spent = Note({{"i", Token}, {"text", "3"}});
    EXPECT_EQ(spent.Status, 429) << spent.Body;
    EXPECT_EQ(ErrorCode(spent), "RATE_LIMIT_EXCEEDED");
    // The leading "0" keeps stoi from throwing when the header is missing: an empty value becomes
    // "0" and fails the range check, while "600" becomes "0600" and is still 600.
    const int wait = std::stoi("0" + emulatortest::HeaderValue(spent.Headers, "Retry-After"));
    // The window is already running when the third call is made, so slightly less than 600 may be
    // left. The test allows for 10 seconds.
    EXPECT_GT(wait, 590);
    EXPECT_LE(wait, 600);
    EXPECT_EQ(Server.MisskeyNotes().size(), 1u);

    // The same settings again: this clears the stored notes and the spent count, so the next call
    // succeeds inside the old window.
    Server.EnableMisskey(settings);
    EXPECT_TRUE(Server.MisskeyNotes().empty());
    EXPECT_EQ(Note({{"i", Token}, {"text", "3"}}).Status, 200);
}

TEST_F(MisskeyEndpointTest, FaultsOnANotePathThenSuccess)
{
    emulator::TFault unavailable;
    unavailable.Status = 503;
    // The fault is used up by one request: the next one runs into the stall set below, not into a
    // second 503.
    Server.InjectFault("/api/notes/create", unavailable);
    const FetchReply failed = Note({{"i", Token}, {"text", "再送"}});
    EXPECT_EQ(failed.Status, 503);
    // An injected failure still carries a complete error document, so a client can parse it like
    // any refusal.
    EXPECT_EQ(ErrorCode(failed), "INTERNAL_ERROR");
    EXPECT_TRUE(Server.MisskeyNotes().empty());

    emulator::TFault stall;
    stall.Type = emulator::TFault::Kind::Stall;
    Server.InjectFault("/api/notes/create", stall);
    // Built by hand because Call waits 5 seconds; 300 ms are enough to see that no answer comes.
    FetchRequest request;
    request.Method = "POST";
    request.Url = Server.BaseUrl() + "/api/notes/create";
    request.Headers = {"Content-Type: application/json"};
    request.Body = nlohmann::json({{"i", Token}, {"text", "再送"}}).dump();
    request.TimeoutMs = 300;
    // Code is libcurl's own result, not an HTTP status: a stalled request has no status to
    // compare.
    EXPECT_EQ(Fetch(request, Server.CaFile()).Code, CURLE_OPERATION_TIMEDOUT);

    EXPECT_EQ(Note({{"i", Token}, {"text", "再送"}}).Status, 200);
    // Only the last attempt left a note, so a client that sends again after the 503 and the
    // timeout does not create duplicates.
    EXPECT_EQ(Server.MisskeyNotes().size(), 1u);
}

} // namespace

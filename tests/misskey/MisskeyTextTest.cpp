#include "misskey/MisskeyAccount.h"
#include "misskey/MisskeyAnswers.h"
#include "misskey/NoteText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace misskey;

namespace {

TEST(MisskeyServerAddress, TakesWhatUsersTypeAndRefusesWhatWouldLeakTheToken)
{
    struct
    {
        const char* Typed;
        std::optional<std::string> Expected;
    } const cases[] = {
        {"misskey.example", "https://misskey.example"},
        {"  HTTPS://Misskey.Example/ ", "https://misskey.example"},
        {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
        {"http://misskey.example", std::nullopt}, // the token would travel in the clear
        {"ftp://misskey.example", std::nullopt},
        {"https://misskey.example/api", std::nullopt},
        {"https://user@misskey.example", std::nullopt},
        {"https://misskey.example:0", std::nullopt},
        {"https://misskey.example:65536", std::nullopt},
        {"https://misskey.example?x=1", std::nullopt},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {".example", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ServerAddress(c.Typed), c.Expected) << c.Typed;
}

TEST(MisskeyNoteText, CountsCodePointsAndCutsAtTheLastLineBreakThatFits)
{
    EXPECT_EQ(NoteTextLength("震度3🗾a"), 5);
    EXPECT_EQ(NoteTextLength("\xff\xfe"), 2);

    struct
    {
        std::string Text;
        int Limit;
        std::string Expected;
    } const cases[] = {
        {"緊急地震速報", 6, "緊急地震速報"},
        {"緊急地震速報\r\n福島県沖", 8, "緊急地震速報…"},
        {"第1報\n福島県沖\nM5.1", 9, "第1報\n福島県沖…"},
        {"緊急地震速報福島県沖", 5, "緊急地震…"},
        {"🗾🗾🗾", 2, "🗾…"},
        {"abc", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string fitted = FitNoteText(c.Text, c.Limit);
        EXPECT_EQ(fitted, c.Expected) << c.Text << " / " << c.Limit;
        EXPECT_LE(NoteTextLength(fitted), c.Limit);
    }
}

TEST(MisskeyAnswers, ReadTheDocumentsAndNothingElse)
{
    EXPECT_EQ(ReadMaxNoteTextLength(R"({"maxNoteTextLength":3000,"name":"x"})"), 3000);
    EXPECT_EQ(ReadMaxNoteTextLength(R"({"maxNoteTextLength":"3000"})"), std::nullopt);
    EXPECT_EQ(ReadMaxNoteTextLength(R"({"maxNoteTextLength":0})"), std::nullopt);
    EXPECT_EQ(ReadMaxNoteTextLength("not json"), std::nullopt);

    EXPECT_EQ(ReadDriveFileId(R"({"id":"9abc","comment":null})"), "9abc");
    EXPECT_EQ(ReadDriveFileId(R"({"id":""})"), std::nullopt);
    EXPECT_EQ(ReadCreatedNoteId(R"({"createdNote":{"id":"9xyz","text":"t"}})"), "9xyz");
    EXPECT_EQ(ReadCreatedNoteId(R"({"id":"9xyz"})"), std::nullopt);
    EXPECT_EQ(ReadCreatedNoteId(R"([1,2])"), std::nullopt);

    const TMisskeyError error = ReadError(
        R"({"error":{"message":"Rate limit exceeded.","code":"RATE_LIMIT_EXCEEDED","id":"d5826d14","kind":"client"}})");
    EXPECT_EQ(error.Code, "RATE_LIMIT_EXCEEDED");
    EXPECT_EQ(error.Message, "Rate limit exceeded.");
    EXPECT_TRUE(ReadError(R"({"error":"x"})").Code.empty());

    EXPECT_TRUE(IsPermanentRefusal(401, {"AUTHENTICATION_FAILED", "", ""}));
    EXPECT_TRUE(IsPermanentRefusal(400, {"NO_SUCH_FILE", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(400, {"RATE_LIMIT_EXCEEDED", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(429, {"RATE_LIMIT_EXCEEDED", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(503, {}));
}

} // namespace

/*
 * Checks the text handling behind posting to Misskey: cleaning up a typed server address,
 * measuring and shortening a note text, and reading the JSON a server answers with. The answers
 * are string literals, so no connection is opened and the tests share no state. Longer sets of
 * inputs sit in tables where std::nullopt stands for a refusal, and a failing row prints its
 * input.
 */
#include "misskey/MisskeyAccount.h"
#include "misskey/MisskeyAnswers.h"
#include "misskey/NoteText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace misskey;

namespace {

// An accepted address comes back in lower case as scheme, host and optional port, without outer
// blanks or a closing slash; a bare host gains https. A port must lie in 1 to 65535, so 0 and
// 65536 both fail.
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

// The limit includes the ellipsis. The third text has 13 code points against a limit of 9: its
// first two lines take 8, and the ellipsis makes exactly 9. Where no line break falls within the
// room, limit 5 keeps 4 code points and the ellipsis. Limit 0 has no room even for that, so the
// result is empty.
TEST(MisskeyNoteText, CountsCodePointsAndCutsAtTheLastLineBreakThatFits)
{
    // The emoji counts once although it takes four bytes, so these 12 bytes give 5. Bytes that are
    // not valid UTF-8 count one each.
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
    // A value of the wrong type and a limit of 0 read the same as a missing one, so the caller has
    // one case to handle.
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

    // Status and code decide together: 400 is final with NO_SUCH_FILE but not with
    // RATE_LIMIT_EXCEEDED, since waiting can cure the latter.
    EXPECT_TRUE(IsPermanentRefusal(401, {"AUTHENTICATION_FAILED", "", ""}));
    EXPECT_TRUE(IsPermanentRefusal(400, {"NO_SUCH_FILE", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(400, {"RATE_LIMIT_EXCEEDED", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(429, {"RATE_LIMIT_EXCEEDED", "", ""}));
    EXPECT_FALSE(IsPermanentRefusal(503, {}));
}

// The times and files of listed notes with one text and reply, by which two copies are told apart.
TEST(MisskeyAnswers, ListedNotesOfOneTextCarryTheirTimesAndFiles)
{
    struct Case
    {
        const char* Text;
        std::optional<long long> Ms;
    };
    // A fraction is read by place value, so .7 means 700 ms, and digits after the third add
    // nothing. The date must exist, hour 24 is refused, and the text must end with Z.
    const Case times[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-05-01T12:34:56.789Z", 1714566896789},
        {"2024-05-01T12:34:56Z", 1714566896000},
        {"2024-05-01T12:34:56.7Z", 1714566896700},
        {"2024-05-01T12:34:56.78912Z", 1714566896789},
        {"2024-02-30T00:00:00.000Z", std::nullopt},
        {"2024-05-01T24:00:00.000Z", std::nullopt},
        {"2024-05-01 12:34:56.789Z", std::nullopt},
        {"2024-05-01T12:34:56.789", std::nullopt},
        {"2024-05-01T12:34:56.789Z ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : times)
        EXPECT_EQ(ReadIsoTime(c.Text), c.Ms) << c.Text;

    const std::string listed = R"([
        {"id":"9c","text":"第1報 ","replyId":null,"createdAt":"2024-05-01T12:34:56.789Z","fileIds":["f1"]},
        {"id":"9b","text":"第1報","replyId":"9a","createdAt":"2024-05-01T12:34:56.780Z","fileIds":[]},
        {"id":"9d","text":"第2報","replyId":null,"createdAt":"2024-05-01T12:34:56.700Z"},
        {"id":"9e","text":"第1報","createdAt":"later"},
        {"text":"第1報","createdAt":"2024-05-01T12:34:56.700Z"}
    ])";
    // An empty reply id matches a null or absent replyId. 9c matches despite its trailing space,
    // 9b answers another note, 9d differs in text and the last entry has no id. 9e stays in with
    // no time, since an unreadable date does not drop a note.
    const std::vector<TListedNote> found = FindNotes(listed, "第1報", "");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].Id, "9c");
    EXPECT_EQ(found[0].CreatedMs, 1714566896789);
    EXPECT_EQ(found[0].FileIds, std::vector<std::string>{"f1"});
    EXPECT_EQ(found[1].Id, "9e");
    EXPECT_EQ(found[1].CreatedMs, std::nullopt);
    EXPECT_EQ(FindNotes(listed, "第1報", "9a").size(), 1u);
    EXPECT_EQ(FindNote(listed, "第1報", ""), "9c");
    EXPECT_TRUE(FindNotes("not json", "第1報", "").empty());
    EXPECT_TRUE(FindNotes(R"({"id":"9c"})", "第1報", "").empty());
}

} // namespace

// DMDATA's REST API v2 as documented: socket.start, socket.list, socket.close and contract.list,
// the API key and the error answers.
#include "FeedEmulatorFixture.h"

using feedemutest::Request;
using feedemutest::TAuth;
using json = nlohmann::json;

namespace {

// Each test gets its own emulator from the base class, so the socket ids that the tests name count
// from 1.
class DmdataRestTest : public FeedEmulatorTest
{
};

TEST_F(DmdataRestTest, SocketStartAnswersWithATicketAndTheWebSocketToUse)
{
    const auto started = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody("Tremlark"));
    // The lines below index into the parsed answer, so a refused request has to end the test here,
    // with the body as its message.
    ASSERT_EQ(started.Status, 200) << started.Body;
    const json& answer = started.Json;
    EXPECT_EQ(answer["status"], "ok");
    EXPECT_EQ(answer["responseId"].get<std::string>().size(), 16u);
    ASSERT_TRUE(answer["ticket"].is_string());
    const std::string ticket = answer["ticket"];
    EXPECT_FALSE(ticket.empty());
    EXPECT_EQ(answer["websocket"]["id"], 1);
    // The hosts come as one string with a comma between them. Cutting at the first comma gives the
    // first host, the one the answer must name.
    EXPECT_EQ(answer["websocket"]["url"], Emulator->DmdataWsHosts().substr(0, Emulator->DmdataWsHosts().find(',')) +
                                              "/v2/websocket?ticket=" + ticket);
    EXPECT_EQ(answer["websocket"]["protocol"], json::array({"dmdata.v2"}));
    EXPECT_EQ(answer["websocket"]["expiration"], 300);
    EXPECT_EQ(answer["classifications"], json::array({"eew.forecast"}));
    EXPECT_EQ(answer["test"], "no");
    // The request body names no types, and the answer says so with null, not with an empty array.
    EXPECT_TRUE(answer["types"].is_null());
    EXPECT_EQ(answer["formats"], json::array({"json"}));
    EXPECT_EQ(answer["appName"], "Tremlark");
    // The socket counts as open although no WebSocket has used its ticket yet.
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 1);
    EXPECT_EQ(Emulator->DmdataSocketAppNames(), std::vector<std::string>{"Tremlark"});
}

TEST_F(DmdataRestTest, SocketListShowsStartedSocketsNewestFirstAndCloseEndsThem)
{
    ASSERT_EQ(feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody("first")).Status, 200);
    ASSERT_EQ(feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody("second")).Status, 200);

    auto listed = Request("GET", Api("/v2/socket"));
    ASSERT_EQ(listed.Status, 200) << listed.Body;
    ASSERT_EQ(listed.Json["items"].size(), 2u);
    EXPECT_EQ(listed.Json["items"][0]["appName"], "second");
    // No WebSocket has connected, so the status is waiting; a connected socket is found under
    // status=open instead.
    EXPECT_EQ(listed.Json["items"][0]["status"], "waiting");
    EXPECT_EQ(listed.Json["items"][1]["id"], 1);
    EXPECT_TRUE(listed.Json["items"][1]["end"].is_null());

    // Goes through the Qt helper because Request supports GET and POST only.
    const auto closed = feedemutest::Delete(Emulator->CaFile(), Api("/v2/socket/1"));
    EXPECT_EQ(closed.Status, 204) << closed.Body;
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 1);
    EXPECT_EQ(Emulator->DmdataSocketAppNames(), std::vector<std::string>{"second"});

    // A closed socket leaves the count of open ones but stays in the list, now with an end time
    // where it had null.
    listed = Request("GET", Api("/v2/socket?status=closed"));
    ASSERT_EQ(listed.Json["items"].size(), 1u);
    EXPECT_EQ(listed.Json["items"][0]["id"], 1);
    EXPECT_TRUE(listed.Json["items"][0]["end"].is_string());
    listed = Request("GET", Api("/v2/socket?id=2"));
    ASSERT_EQ(listed.Json["items"].size(), 1u);
    EXPECT_EQ(listed.Json["items"][0]["appName"], "second");

    const auto missing = feedemutest::Delete(Emulator->CaFile(), Api("/v2/socket/99"));
    EXPECT_EQ(missing.Status, 404);
    EXPECT_EQ(missing.Json["error"]["message"], "Socket ID not found.");
}

TEST_F(DmdataRestTest, SocketListPagesWithLimitAndNextToken)
{
    // Three sockets can be started because none of them connects: the contract's limit refuses a
    // new start once two WebSockets are connected, and waiting sockets do not fill it.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody("s" + std::to_string(i))).Status,
                  200);
    // With the newest first, this page holds s2 and s1, which leaves s0 for the second page.
    const auto first = Request("GET", Api("/v2/socket?limit=2"));
    ASSERT_EQ(first.Json["items"].size(), 2u);
    ASSERT_TRUE(first.Json["nextToken"].is_string());
    const auto rest =
        Request("GET", Api("/v2/socket?limit=2&cursorToken=" + first.Json["nextToken"].get<std::string>()));
    ASSERT_EQ(rest.Json["items"].size(), 1u);
    EXPECT_EQ(rest.Json["items"][0]["appName"], "s0");
    // A missing nextToken marks the last page, so a caller pages until the member is gone.
    EXPECT_FALSE(rest.Json.contains("nextToken"));
    // A limit above the range is refused, not cut down to the largest allowed.
    EXPECT_EQ(Request("GET", Api("/v2/socket?limit=101")).Status, 400);
}

TEST_F(DmdataRestTest, TheKeyIsCheckedAsTheDocumentedBasicUserOrKeyParameter)
{
    struct TCase
    {
        const char* Name;
        TAuth Auth;
        std::string Query;
        long Status;
    };
    // Taken from default settings, the same ones the fixture starts its emulator with, so the test
    // holds no copy of the key.
    const std::string key = feedemulator::TFeedEmulatorSettings{}.DmdataKey;
    const TCase cases[] = {
        {"key as Basic user", TAuth::Key, "", 200},
        {"another key", TAuth::Wrong, "", 401},
        {"no authorisation", TAuth::None, "", 401},
        {"key as query parameter", TAuth::None, "?key=" + key, 200},
        {"wrong key as query parameter", TAuth::None, "?key=nope", 401},
    };
    for (const TCase& c : cases) {
        // The empty braces stand for the body, which a GET does not use; they are there only to
        // reach the last parameter.
        const auto answer = Request("GET", Api("/v2/contract" + c.Query), {}, c.Auth);
        EXPECT_EQ(answer.Status, c.Status) << c.Name;
        if (c.Status == 401) {
            EXPECT_EQ(answer.Json["status"], "error") << c.Name;
            EXPECT_EQ(answer.Json["error"]["code"], 401) << c.Name;
            EXPECT_EQ(answer.Json["error"]["message"], "Authorization required.") << c.Name;
        }
    }
    // No socket 1 exists, yet the answer is 401 and not 404: the key is checked before the id is
    // looked up.
    EXPECT_EQ(feedemutest::Delete(Emulator->CaFile(), Api("/v2/socket/1"), TAuth::Wrong).Status, 401);
    EXPECT_EQ(Request("POST", Api("/v2/socket"), feedemutest::DefaultSocketBody().dump(), TAuth::Wrong).Status, 401);
    // The refused POST must leave no socket behind.
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 0);
}

TEST_F(DmdataRestTest, SocketStartRefusesWhatTheDocumentationRefuses)
{
    // Status is compared twice for each case, with the HTTP status and with the code inside the
    // error document, so the two have to agree.
    struct TCase
    {
        std::string Body;
        long Status;
        std::string Message;
    };
    // The long appName has 25 characters, one more than the 24 bytes allowed. A missing
    // classifications member gets the same message as an empty list. The last body is well formed
    // and fails only on the contract, hence 402 in place of 400.
    const TCase cases[] = {
        {"not json", 400, "The body of the request is not json."},
        {R"({"classifications":[]})", 400, "At least one element of `classifications` is required."},
        {R"({"appName":"x"})", 400, "At least one element of `classifications` is required."},
        {R"({"classifications":["eew.forecast"],"appName":"0123456789012345678901234"})", 400,
         "The `appName` is up to 24 bytes."},
        {R"({"classifications":["eew.forecast"],"formatMode":"xml"})", 400,
         "You have entered a string that is not defined in `formatMode`."},
        {R"({"classifications":["eew.forecast"],"types":[1]})", 400,
         "The `types` is not a string or has more than 30 elements."},
        {R"({"classifications":["telegram.volcano"]})", 402, "No contract."},
    };
    for (const TCase& c : cases) {
        const auto answer = Request("POST", Api("/v2/socket"), c.Body);
        EXPECT_EQ(answer.Status, c.Status) << c.Body;
        EXPECT_EQ(answer.Json["status"], "error") << c.Body;
        EXPECT_EQ(answer.Json["error"]["message"], c.Message) << c.Body;
        EXPECT_EQ(answer.Json["error"]["code"], c.Status) << c.Body;
    }
    // Checked after all the cases, so one refused request that still left a socket open would show
    // here.
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 0);
}

TEST_F(DmdataRestTest, ContractListNamesTheEarlyWarningClassifications)
{
    const auto answer = Request("GET", Api("/v2/contract"));
    ASSERT_EQ(answer.Status, 200);
    std::vector<std::string> classifications;
    for (const auto& item : answer.Json["items"]) {
        EXPECT_TRUE(item["isValid"].get<bool>());
        classifications.push_back(item["classification"]);
    }
    // Looks for the two names instead of comparing the whole list, so further classifications or
    // another order do not fail the test.
    EXPECT_NE(std::find(classifications.begin(), classifications.end(), "eew.forecast"), classifications.end());
    EXPECT_NE(std::find(classifications.begin(), classifications.end(), "eew.warning"), classifications.end());
}

TEST_F(DmdataRestTest, UnknownPathsAndMethodsGetTheErrorDocument)
{
    const auto unknown = Request("GET", Api("/v2/telegram"));
    EXPECT_EQ(unknown.Status, 404);
    EXPECT_EQ(unknown.Json["status"], "error");
    // The path exists for GET, so the wrong method gives 405, where an unknown path gives 404.
    EXPECT_EQ(Request("POST", Api("/v2/contract"), "{}").Status, 405);
}

} // namespace

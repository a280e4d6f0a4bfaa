// DMDATA's WebSocket v2 with Qt's own client: the ticket, the subprotocol, the start, data, ping
// and error frames, and the documented closes.
#include "FeedEmulatorFixture.h"

using feedemutest::TWsClient;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// The subprotocol a client has to offer in its handshake; without it the emulator closes with
// 4400, as one of the refusal cases below checks.
const QStringList DmdataProtocol = {QStringLiteral("dmdata.v2")};

class DmdataWebSocketTest : public FeedEmulatorTest
{
protected:
    // A socket started and its WebSocket open on the region, its start frame received.
    std::unique_ptr<TWsClient> Connect(int region, const json& body = feedemutest::DefaultSocketBody())
    {
        // EXPECT is used throughout because googletest's ASSERT macros return without a value,
        // which a method returning the client cannot do. A failure here is recorded and the test
        // goes on.
        const auto started = feedemutest::StartSocket(*Emulator, body);
        EXPECT_EQ(started.Status, 200) << started.Body;
        auto client = std::make_unique<TWsClient>(Emulator->CaFile(), DmdataProtocol);
        client->Open(feedemutest::TicketUrl(*Emulator, started, region));
        EXPECT_TRUE(client->WaitConnected());
        // Having taken the start frame as text 1, a test finds its first data frame with
        // WaitText(2), which is Texts[1].
        EXPECT_EQ(client->WaitText(1).value("type", ""), "start");
        return client;
    }

    // Sets the document only. Classification, head type and test flag keep their defaults, which
    // the first test below sees as eew.forecast, VXSE45 and false.
    feedemulator::TDmdataTelegram Telegram(const std::string& eventId, int serial) const
    {
        feedemulator::TDmdataTelegram telegram;
        telegram.Document = feedemutest::SampleDocument(eventId, serial);
        return telegram;
    }
};

TEST_F(DmdataWebSocketTest, ATicketOpensTheWebSocketWithStartThenData)
{
    const auto started = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody("Tremlark"));
    ASSERT_EQ(started.Status, 200);
    TWsClient client(Emulator->CaFile(), DmdataProtocol);
    client.Open(feedemutest::TicketUrl(*Emulator, started, 1));
    ASSERT_TRUE(client.WaitConnected());
    EXPECT_EQ(client.Socket.subprotocol(), QStringLiteral("dmdata.v2"));

    const json start = client.WaitText(1);
    EXPECT_EQ(start["type"], "start");
    EXPECT_EQ(start["socketId"], started.Json["websocket"]["id"]);
    EXPECT_EQ(start["classifications"], json::array({"eew.forecast"}));
    EXPECT_EQ(start["appName"], "Tremlark");
    EXPECT_EQ(start["formats"], json::array({"json"}));
    EXPECT_TRUE(start["time"].is_string());
    // The emulator may count the connection a little later than the client sees the start frame,
    // so this waits for the count.
    EXPECT_TRUE(Emulator->WaitUntil([&] { return Emulator->DmdataConnections(1) == 1; }, 10s));
    EXPECT_EQ(Emulator->DmdataConnections(0), 0);
    const auto listed = feedemutest::Request("GET", Api("/v2/socket?status=open"));
    ASSERT_EQ(listed.Json["items"].size(), 1u);
    // Region 1 is the second host, and the list calls its server ws-osaka.
    EXPECT_EQ(listed.Json["items"][0]["server"], "ws-osaka");

    const auto telegram = Telegram("20240101161010", 3);
    Emulator->SendDmdata(telegram);
    const json data = client.WaitText(2);
    ASSERT_TRUE(data.is_object()) << "no data frame";
    EXPECT_EQ(data["type"], "data");
    EXPECT_EQ(data["version"], "2.0");
    EXPECT_EQ(data["classification"], "eew.forecast");
    EXPECT_EQ(data["head"]["type"], "VXSE45");
    EXPECT_EQ(data["head"]["test"], false);
    EXPECT_EQ(data["xmlReport"]["head"]["eventId"], "20240101161010");
    EXPECT_EQ(data["xmlReport"]["head"]["serial"], "3");
    EXPECT_EQ(data["xmlReport"]["control"]["status"], "通常");
    EXPECT_EQ(data["format"], "json");
    EXPECT_EQ(data["schema"]["type"], "eew-information");
    EXPECT_EQ(data["compression"], "gzip");
    EXPECT_EQ(data["encoding"], "base64");
    ASSERT_TRUE(data["passing"].is_array());
    // Base64 and gzip are both undone, and the result must equal the document byte for byte,
    // member order included.
    EXPECT_EQ(feedemutest::DecodedBody(data), telegram.Document);
    // Documented check: the id is the SHA-384 of the body once its encoding is undone.
    const std::string compressed =
        QByteArray::fromBase64(QByteArray::fromStdString(data["body"].get<std::string>())).toStdString();
    // The hash covers the gzip bytes, so only base64 was taken off above; hashing the JSON itself
    // would give a different id.
    EXPECT_EQ(data["id"], feedemutest::Sha384Hex(compressed));
}

TEST_F(DmdataWebSocketTest, EveryConnectionGetsTheSameTelegramUnlessOneRegionIsChosen)
{
    auto tokyo = Connect(0);
    auto osaka = Connect(1);
    Emulator->SendDmdata(Telegram("20240101161010", 1));
    const json first = tokyo->WaitText(2), second = osaka->WaitText(2);
    ASSERT_TRUE(first.is_object() && second.is_object());
    // Equal ids mean equal compressed bodies, as the id is a hash of the body.
    EXPECT_EQ(first["id"], second["id"]);

    // The second argument picks the region, here osaka; without it the telegram goes to both.
    Emulator->SendDmdata(Telegram("20240101161010", 2), 1);
    ASSERT_TRUE(osaka->WaitText(3).is_object());
    EXPECT_EQ(json::parse(osaka->Texts[2])["xmlReport"]["head"]["serial"], "2");
    // The next telegram on both shows that tokyo was passed over, not slow.
    Emulator->SendDmdata(Telegram("20240101161010", 3));
    ASSERT_TRUE(tokyo->WaitText(3).is_object());
    // Index 2 holds serial 3 here but serial 2 on osaka. Had tokyo been sent serial 2, it would
    // stand in this place.
    EXPECT_EQ(json::parse(tokyo->Texts[2])["xmlReport"]["head"]["serial"], "3");
}

TEST_F(DmdataWebSocketTest, ATelegramGoesOnlyToSocketsTakingItsClassificationAndTestKind)
{
    auto forecast = Connect(0);
    // Differs from the forecast socket in both respects, so that the first telegram below fits
    // this socket alone.
    json warningBody = feedemutest::DefaultSocketBody();
    warningBody["classifications"] = {"eew.warning"};
    warningBody["test"] = "including";
    auto warning = Connect(1, warningBody);

    auto test = Telegram("20240101161010", 1);
    test.Classification = "eew.warning";
    test.Test = true;
    Emulator->SendDmdata(test);
    ASSERT_TRUE(warning->WaitText(2).is_object());
    EXPECT_EQ(json::parse(warning->Texts[1])["head"]["test"], true);

    // Keeps the forecast classification, so the test flag is the only thing that can hold it back
    // from the forecast socket.
    auto testForecast = Telegram("20240101161010", 2);
    testForecast.Test = true;
    Emulator->SendDmdata(testForecast); // the forecast socket did not ask for tests
    Emulator->SendDmdata(Telegram("20240101161010", 3));
    ASSERT_TRUE(forecast->WaitText(2).is_object());
    // Serial 3 comes directly after the start frame, which shows that neither serial 1, of the
    // other classification, nor serial 2, a test, was sent here.
    EXPECT_EQ(json::parse(forecast->Texts[1])["xmlReport"]["head"]["serial"], "3");
}

TEST_F(DmdataWebSocketTest, ATicketIsGoodForOneWebSocketOnly)
{
    const auto started = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody());
    TWsClient first(Emulator->CaFile(), DmdataProtocol);
    first.Open(feedemutest::TicketUrl(*Emulator, started, 0));
    ASSERT_EQ(first.WaitText(1).value("type", ""), "start");

    TWsClient second(Emulator->CaFile(), DmdataProtocol);
    // Uses the other region on purpose: a ticket spent on one host is spent on the other too.
    second.Open(feedemutest::TicketUrl(*Emulator, started, 1));
    const json error = second.WaitText(1);
    // The refusal comes twice, first as an error frame and then as the close code, and both must
    // carry 4404.
    EXPECT_EQ(error["type"], "error");
    EXPECT_EQ(error["code"], 4404);
    EXPECT_EQ(error["close"], true);
    ASSERT_TRUE(second.WaitClosed());
    EXPECT_EQ(second.CloseCode, 4404);
    // Events for both clients were handled while waiting on the second, so a close of the first
    // would have been noticed by now.
    EXPECT_FALSE(first.Closed);
}

TEST_F(DmdataWebSocketTest, RefusedAtTheStartAsDocumented)
{
    struct TCase
    {
        const char* Name;
        std::string Query;
        QStringList Protocols;
        int Code;
    };
    // This ticket is used only by the case without a subprotocol, so nothing but the missing
    // subprotocol can be the reason for that refusal.
    const auto started = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody());
    const std::string hosts = Emulator->DmdataWsHosts();
    const std::string host = hosts.substr(0, hosts.find(','));
    const TCase cases[] = {
        {"no ticket", "", DmdataProtocol, 4400},
        {"unknown ticket", "?ticket=Tiknothing", DmdataProtocol, 4404},
        {"no subprotocol", "?ticket=" + started.Json["ticket"].get<std::string>(), {}, 4400},
    };
    for (const TCase& c : cases) {
        TWsClient client(Emulator->CaFile(), c.Protocols);
        client.Open(host + "/v2/websocket" + c.Query);
        // The code arrives in a text frame, so the WebSocket handshake itself succeeds even for a
        // refused client and the error follows it.
        EXPECT_EQ(client.WaitText(1).value("code", 0), c.Code) << c.Name;
        ASSERT_TRUE(client.WaitClosed()) << c.Name;
        EXPECT_EQ(client.CloseCode, c.Code) << c.Name;
    }
    EXPECT_EQ(Emulator->DmdataConnections(0), 0);
}

TEST_F(DmdataWebSocketTest, AnsweredPingsKeepTheConnectionAndAnUnansweredOneClosesIt)
{
    feedemulator::TFeedEmulatorSettings settings;
    settings.PingInterval = 100ms;
    settings.PongDeadline = 400ms;
    // Replaces the emulator that SetUp started. It has to come before Connect, because a client of
    // the old one would lose its connection.
    Start(settings);
    auto client = Connect(0);
    // Set straight after connecting, since a ping that arrives before this line is recorded but
    // never answered.
    client->AnswerPings = true;
    ASSERT_TRUE(Emulator->WaitUntil([&] { return Emulator->DmdataPongs() >= 3; }, 10s));
    EXPECT_FALSE(client->Closed);
    const json ping = client->WaitType("ping");
    EXPECT_TRUE(ping["pingId"].is_string());
    const auto listed = feedemutest::Request("GET", Api("/v2/socket?status=open"));
    EXPECT_TRUE(listed.Json["items"][0]["ping"].is_string());

    // Remembers how many frames have come so far, so that the search below looks only at later
    // ones.
    const std::size_t before = client->Texts.size();
    // The client goes on answering; the emulator disregards the pongs, so the 400 ms deadline
    // passes and the connection ends with 4891.
    Emulator->IgnorePongs(1000);
    const json error = client->WaitType("error", before);
    EXPECT_EQ(error["code"], 4891);
    EXPECT_EQ(error["close"], true);
    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->CloseCode, 4891);
    EXPECT_TRUE(Emulator->WaitUntil([&] { return Emulator->DmdataConnections(0) == 0; }, 10s));
    // The end of the WebSocket also ends the socket it belonged to, which frees its place.
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 0);
}

TEST_F(DmdataWebSocketTest, APongWithAnotherPingIdClosesWith4640)
{
    feedemulator::TFeedEmulatorSettings settings;
    settings.PingInterval = 100ms;
    Start(settings);
    auto client = Connect(0);
    // Waits for a real ping first, so that the emulator has an id of its own to compare the wrong
    // one with.
    ASSERT_TRUE(client->WaitType("ping").is_object());
    client->Send({{"type", "pong"}, {"pingId", "not-the-one"}});
    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->CloseCode, 4640);
}

TEST_F(DmdataWebSocketTest, AClientPingIsAnsweredWithItsPong)
{
    auto client = Connect(0);
    client->Send({{"type", "ping"}, {"pingId", "aaaaa"}});
    const json pong = client->WaitType("pong");
    EXPECT_EQ(pong["pingId"], "aaaaa");
    client->Send({{"type", "ping"}});
    // The search starts at index 2, past the start frame and the first pong; from 0 it would find
    // the pong with aaaaa again.
    const json bare = client->WaitType("pong", 2);
    // WaitType returns null when the time runs out, so this tells a missing pong from one without
    // a pingId.
    ASSERT_TRUE(bare.is_object());
    EXPECT_FALSE(bare.contains("pingId"));
}

TEST_F(DmdataWebSocketTest, DropEndsTheConnectionWithoutACloseFrame)
{
    auto tokyo = Connect(0);
    auto osaka = Connect(1);
    Emulator->DropDmdata(0);
    ASSERT_TRUE(tokyo->WaitClosed());
    // No close frame: the client saw the connection end under it.
    EXPECT_EQ(tokyo->Error, QAbstractSocket::RemoteHostClosedError);
    EXPECT_EQ(Emulator->DmdataConnections(0), 0);
    EXPECT_EQ(Emulator->DmdataConnections(1), 1);
    // The other region carries on.
    Emulator->SendDmdata(Telegram("20240101161010", 1));
    EXPECT_EQ(osaka->WaitText(2).value("type", ""), "data");
}

TEST_F(DmdataWebSocketTest, SocketCloseEndsItsWebSocketWith4808)
{
    auto client = Connect(0);
    // Id 1 belongs to the socket that Connect has just started, the first on this emulator.
    const auto closed = feedemutest::Delete(Emulator->CaFile(), Api("/v2/socket/1"));
    EXPECT_EQ(closed.Status, 204);
    EXPECT_EQ(client->WaitType("error").value("code", 0), 4808);
    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->CloseCode, 4808);
    EXPECT_FALSE(client->Error.has_value()); // a close handshake, unlike a drop
    EXPECT_EQ(Emulator->OpenDmdataSockets(), 0);
}

TEST_F(DmdataWebSocketTest, ConnectionsBeyondTheContractAreRefused)
{
    auto tokyo = Connect(0);
    auto osaka = Connect(1);
    // The two connected WebSockets fill the contract, and the refusal comes when the socket is
    // started, before any ticket is given out.
    const auto third = feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody());
    EXPECT_EQ(third.Status, 409);
    EXPECT_EQ(third.Json["error"]["message"], "The maximum number of simultaneous connections is full.");
    // Closing one makes room again.
    osaka->Socket.close();
    // The close has to reach the emulator before the next start, or that start could still be
    // counted against the full contract and get 409.
    ASSERT_TRUE(Emulator->WaitUntil([&] { return Emulator->DmdataConnections(1) == 0; }, 10s));
    EXPECT_EQ(feedemutest::StartSocket(*Emulator, feedemutest::DefaultSocketBody()).Status, 200);
}

TEST_F(DmdataWebSocketTest, RawFramesGoOutAsGiven)
{
    auto client = Connect(0);
    Emulator->SendDmdataRaw("this is not JSON {");
    // Waits on the number of texts instead of calling WaitText, because the raw text is compared
    // and there is no JSON to parse.
    ASSERT_TRUE(feedemutest::WaitFor([&] { return client->Texts.size() >= 2; }));
    EXPECT_EQ(client->Texts[1], "this is not JSON {");
    Emulator->SendDmdataRaw(feedemulator::TFeedEmulator::OversizedDmdataFrame());
    ASSERT_TRUE(feedemutest::WaitFor([&] { return client->Texts.size() >= 3; }));
    EXPECT_GT(client->Texts[2].size(), feedemulator::TFeedEmulator::OversizedFrameBytes);
    // The frame is too big but otherwise well formed, so size is the only thing unusual about it.
    EXPECT_EQ(json::parse(client->Texts[2])["type"], "data");
}

} // namespace

namespace {

TEST_F(DmdataWebSocketTest, TextThatIsNotJsonClosesWith4641)
{
    auto client = Connect(0);
    // Written to the socket directly, as the client's Send takes a JSON value and could not
    // produce this text.
    client->Socket.sendTextMessage(QStringLiteral("not json"));
    EXPECT_EQ(client->WaitType("error").value("code", 0), 4641);
    ASSERT_TRUE(client->WaitClosed());
    EXPECT_EQ(client->CloseCode, 4641);
}

} // namespace

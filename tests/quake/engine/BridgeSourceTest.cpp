// The engine hearing the bridge over a real loopback socket, driven by a client that speaks the
// link with the codec, against the service's emulator: records, pictures and peer messages go the
// receiver's road once each, and every frame that fails a check ends its connection with one line.
#include "BridgeClient.h"
#include "HostFixture.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/BridgePayload.h"
#include "quake/link/PeerMessages.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QImage>
#include <QRegularExpression>
#include <QTcpSocket>

#include <fstream>

using namespace tremlark;

namespace {

const std::string KeyHex = "00112233445566778899aabbccddeeff0123456789abcdef0f1e2d3c4b5a6978";
const std::string OtherKeyHex = "ffeeddccbbaa99887766554433221100fedcba98765432100f1e2d3c4b5a6978";
// As the bridge numbers its messages: the time of its start in milliseconds, times 1000.
constexpr std::uint64_t FirstId = 1765000000000000ULL;

std::string KeyBytes(const std::string& hex)
{
    return BridgeKeyFromHex(hex).value();
}

class BridgeSourceTest : public HostFixture
{
protected:
    void SetUp() override
    {
        HostFixture::SetUp();
        AuthorizeIntoAppDir(false);
        std::ofstream(FTemp.Path() / "Tremlark.ini") << "[Bridge]\r\nEnabled=1\r\nListen=127.0.0.1:0\r\n";
        platform::WriteProtectedText(FTemp.Path() / "BridgeKey.txt", KeyHex);
        FTweetsBefore = Server->Tweets().size();
        StartEngine();
    }
    void TearDown() override
    {
        FEngine.reset();
        HostFixture::TearDown();
    }

    void StartEngine()
    {
        FEngine = std::make_unique<TTremlarkEngine>(nullptr, true);
        FEngine->Start();
        ASSERT_NE(FEngine->BridgePort(), 0) << Log(ErrorLogFileName).join(u'\n').toStdString();
    }
    quint16 Port() const { return FEngine->BridgePort(); }

    // This test's tweets.
    std::vector<emulator::TPostedTweet> Tweets() const
    {
        const auto all = Server->Tweets();
        return {all.begin() + static_cast<std::ptrdiff_t>(FTweetsBefore), all.end()};
    }
    bool TweetsReach(std::size_t count) const
    {
        return RunUntil([&] {
            return Tweets().size() >= count && static_cast<std::size_t>(Results().size()) >= count &&
                   !wrenpost::IsPosting;
        });
    }
    // The report numbers of this test's tweets, in order.
    std::vector<int> Serials() const
    {
        std::vector<int> serials;
        for (const auto& tweet : Tweets()) {
            const QString text = QString::fromStdString(tweet.Text);
            const qsizetype at = text.indexOf(QStringLiteral("第"));
            serials.push_back(text.mid(at + 1, text.indexOf(QStringLiteral("報"), at) - at - 1).toInt());
        }
        return serials;
    }
    QStringList ListenerErrors() const { return Log(ErrorLogFileName).filter(QStringLiteral("TBridgeListener.")); }
    QStringList HandledAgain() const { return Log(InfoLogFileName).filter(QStringLiteral("was handled already")); }

    // A report of the sample earthquake; image: the map's number, none by default.
    static QString Report(int serial, const QString& image = {})
    {
        return quaketest::WithField(quaketest::WithField(SampleEewRecord(), 2, QString::number(serial)), 19, image);
    }
    static std::string Png()
    {
        QImage image(12, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    }
    static std::string Peer(std::uint32_t msg, std::uint64_t wparam = 0) { return EncodePeerPayload({msg, wparam, 0}); }

    std::size_t FTweetsBefore = 0;
    std::unique_ptr<TTremlarkEngine> FEngine;
};

TEST_F(BridgeSourceTest, RecordsAPictureAndThePeerMessagesArriveAsSent)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    EXPECT_TRUE(bridge.ChallengeChecked());
    ASSERT_TRUE(RunUntil([&] { return FEngine->BridgeState().startsWith(QStringLiteral("Bridge: connected from")); }))
        << FEngine->BridgeState().toStdString();
    int shows = 0, closes = 0;
    QObject::connect(FEngine.get(), &TTremlarkEngine::ShowRequested, [&] { ++shows; });
    QObject::connect(FEngine.get(), &TTremlarkEngine::CloseRequested, [&] { ++closes; });
    const std::string png = Png();
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 1, Peer(peer_message::AreaCode, 390));
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 2, Peer(peer_message::Data));
    bridge.Send(TBridgeFrameType::Picture, FirstId + 3, EncodePicturePayload({"0001", png}));
    bridge.Record(FirstId + 4, Report(1, QStringLiteral("0001")));
    bridge.Record(FirstId + 5, Report(2));
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 6, Peer(peer_message::Show));
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 7, Peer(peer_message::Close));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 7));
    EXPECT_EQ(bridge.AcksOnThisConnection(), 7);

    EXPECT_EQ(FEngine->CurrentAreaCode(), 390);
    EXPECT_EQ(shows, 1);
    EXPECT_EQ(closes, 1);
    const std::filesystem::path picture = FTemp.Path() / "UpImages" / "Img0001.png";
    std::ifstream file(picture, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), png);
    EXPECT_EQ(std::filesystem::status(picture).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    ASSERT_TRUE(TweetsReach(2));
    const auto tweets = Tweets();
    ASSERT_EQ(tweets.size(), 2u);
    EXPECT_NE(tweets[0].Text.find("福島県沖"), std::string::npos) << tweets[0].Text;
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2}));
    ASSERT_EQ(tweets[0].MediaIds.size(), 1u);
    EXPECT_TRUE(tweets[1].MediaIds.empty());
    const auto media = Server->Media();
    const auto map = std::find_if(media.begin(), media.end(),
                                  [&](const emulator::TMediaRecord& m) { return m.Id == tweets[0].MediaIds[0]; });
    ASSERT_NE(map, media.end());
    EXPECT_EQ(
        map->Sha256,
        QCryptographicHash::hash(QByteArray::fromStdString(png), QCryptographicHash::Sha256).toHex().toStdString());

    // The data message is not the bridge's to send: the engine reads no list for it.
    EXPECT_TRUE(Log(InfoLogFileName).filter(QStringLiteral("Data Received")).isEmpty());
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("From Seismoor:AreaCode Received")).size(), 1);
    const QByteArray journal = [&] {
        std::ifstream in(FTemp.Path() / "TremlarkJournal.jsonl", std::ios::binary);
        return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
    }();
    EXPECT_TRUE(journal.contains("{\"bridge\":" + QByteArray::number(static_cast<qulonglong>(FirstId + 7)) + "}"))
        << journal.toStdString();
    EXPECT_TRUE(ListenerErrors().isEmpty()) << ListenerErrors().join(u'\n').toStdString();
}

TEST_F(BridgeSourceTest, AWrongKeyIsRefusedWithOneLineAndNothingPosted)
{
    TBridgeClient forger(KeyBytes(OtherKeyHex));
    ASSERT_TRUE(forger.Connect(Port()));
    EXPECT_FALSE(forger.ChallengeChecked()) << "the bridge tells an engine without its key";
    forger.Record(FirstId + 1, Report(1));
    forger.Record(FirstId + 2, Report(2));
    ASSERT_TRUE(forger.WaitClosed());
    EXPECT_EQ(forger.Acked(), 0u);

    // The bridge with the key comes next: its message, of the id the forger used, is the only post.
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Record(FirstId + 1, Report(3));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 1));
    ASSERT_TRUE(TweetsReach(1));
    EXPECT_EQ(Serials(), std::vector<int>{3});

    const QStringList errors = ListenerErrors();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TBridgeListener.Connection:refused a frame with a bad tag from "
                                                    "127.0.0.1:")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(": wrong key or a forgery"))) << errors[0].toStdString();
    for (const char* name : {ErrorLogFileName, InfoLogFileName})
        for (const std::string& key : {KeyHex, OtherKeyHex})
            EXPECT_TRUE(Log(name).filter(QString::fromStdString(key), Qt::CaseInsensitive).isEmpty()) << name;
}

TEST_F(BridgeSourceTest, AReplayedFrameIsRefusedOnItsOwnConnectionAndOnALaterOne)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    const QByteArray first = bridge.Record(FirstId + 1, Report(1));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 1));
    bridge.SendRaw(first); // the same bytes again
    ASSERT_TRUE(bridge.WaitClosed());

    // On a new connection its sequence number is right, but the nonce it was tagged under is not.
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.SendRaw(first);
    ASSERT_TRUE(bridge.WaitClosed());

    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Record(FirstId + 2, Report(2));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 2));
    ASSERT_TRUE(TweetsReach(2));
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2}));
    const QStringList errors = ListenerErrors();
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("refused a frame out of sequence from 127.0.0.1:")))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral("refused a frame with a bad tag from 127.0.0.1:")))
        << errors[1].toStdString();
}

// The bridge sends again what was not acknowledged: what the engine handled before the cut is
// acknowledged again, not posted again.
TEST_F(BridgeSourceTest, TheLinkCutMidBurstLosesNothingAndPostsNothingTwice)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    for (int serial = 1; serial <= 3; ++serial)
        bridge.Record(FirstId + serial, Report(serial));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 3));
    for (int serial = 4; serial <= 8; ++serial)
        bridge.Record(FirstId + serial, Report(serial));
    bridge.Abort();

    // At once, as the bridge does: the engine reads the drop before it takes the new connection.
    ASSERT_TRUE(bridge.Connect(Port())) << ListenerErrors().join(u'\n').toStdString();
    // As if the third one's acknowledgement had been lost too.
    const int resendFrom = static_cast<int>(std::min<std::uint64_t>(bridge.Acked(), FirstId + 3) - FirstId);
    for (int serial = resendFrom; serial <= 8; ++serial)
        bridge.Record(FirstId + serial, Report(serial));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 8));
    ASSERT_TRUE(TweetsReach(8));
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_GE(HandledAgain().size(), 1);
    EXPECT_TRUE(ListenerErrors().isEmpty()) << ListenerErrors().join(u'\n').toStdString();
}

TEST_F(BridgeSourceTest, AnEngineRestartWithResentMessagesPostsNothingTwice)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 1, Peer(peer_message::AreaCode, 350));
    bridge.Record(FirstId + 2, Report(1));
    bridge.Record(FirstId + 3, Report(2));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 3));
    ASSERT_TRUE(TweetsReach(2));
    FEngine.reset();
    ASSERT_TRUE(bridge.WaitClosed());

    // The acknowledgements are taken as lost: everything goes again to the next run.
    StartEngine();
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Send(TBridgeFrameType::PeerMessage, FirstId + 1, Peer(peer_message::AreaCode, 350));
    bridge.Record(FirstId + 2, Report(1));
    bridge.Record(FirstId + 3, Report(2));
    bridge.Record(FirstId + 4, Report(3));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 4));
    ASSERT_TRUE(TweetsReach(3));
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(HandledAgain().size(), 3) << HandledAgain().join(u'\n').toStdString();
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("From Seismoor:AreaCode Received")).size(), 1);
}

// A picture whose number could lead out of UpImages, or that is no printable ASCII: no file, one
// line each; the record naming it goes without a picture.
TEST_F(BridgeSourceTest, ABadImageNumberGivesOneLineAndNoFile)
{
    const std::vector<std::string> numbers{"../x", "a/b", "c:d", "x\\y", std::string("e\x01", 2), "\xe6\x97\xa5", ""};
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    std::uint64_t id = FirstId;
    for (const std::string& number : numbers)
        bridge.Send(TBridgeFrameType::Picture, ++id, EncodePicturePayload({number, Png()}));
    bridge.Record(++id, Report(1, QStringLiteral("../x")));
    ASSERT_TRUE(bridge.WaitForAck(id));
    ASSERT_TRUE(TweetsReach(1));
    EXPECT_TRUE(Tweets()[0].MediaIds.empty());
    EXPECT_EQ(ListenerErrors().size(), static_cast<qsizetype>(numbers.size()))
        << ListenerErrors().join(u'\n').toStdString();
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FTemp.Path()))
        if (entry.path().extension() == ".png")
            files.push_back(entry.path().string());
    EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(BridgeSourceTest, AFrameOverTheLengthBoundIsRefusedFromItsHeader)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    QByteArray header("SBL1\x02", 5);
    for (const std::uint64_t field : {std::uint64_t{1}, FirstId + 1})
        for (int shift = 56; shift >= 0; shift -= 8)
            header.append(static_cast<char>((field >> shift) & 0xFF));
    for (int shift = 24; shift >= 0; shift -= 8)
        header.append(static_cast<char>(((bridge_link::MaxPayload + 1) >> shift) & 0xFF));
    bridge.SendRaw(header); // no payload follows: the header alone is refused
    ASSERT_TRUE(bridge.WaitClosed());
    const QStringList errors = ListenerErrors();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral("refused a frame over 16 MiB from 127.0.0.1:")))
        << errors[0].toStdString();
}

TEST_F(BridgeSourceTest, ASecondBridgeIsRefusedWhileOneIsConnected)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Record(FirstId + 1, Report(1));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 1)); // it has shown the key
    TBridgeClient second(KeyBytes(KeyHex));
    EXPECT_FALSE(second.Connect(Port())) << "no challenge for the second";
    const QStringList errors = ListenerErrors();
    ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("TBridgeListener.Listen:refused a second bridge from 127.0.0.1:")))
        << errors[0].toStdString();
    // The first goes on.
    bridge.Record(FirstId + 2, Report(2));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 2));
    // Once it is gone, the next one is heard.
    bridge.Abort();
    ASSERT_TRUE(RunUntil([&] { return FEngine->BridgeState().startsWith(QStringLiteral("Bridge: listening on")); }));
    ASSERT_TRUE(second.Connect(Port()));
    EXPECT_TRUE(second.ChallengeChecked());
}

// Whoever connects without the key cannot hold the one place: a connection that sent no frame
// under the key gives way to the next, and the real bridge is heard.
TEST_F(BridgeSourceTest, AConnectionThatNeverShowsTheKeyGivesWayToTheBridge)
{
    QTcpSocket squatter;
    squatter.connectToHost(QHostAddress::LocalHost, Port());
    ASSERT_TRUE(squatter.waitForConnected(10000));
    ASSERT_TRUE(RunUntil([&] { return FEngine->BridgeState().contains(QStringLiteral("connected from")); }));
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    EXPECT_TRUE(bridge.ChallengeChecked());
    bridge.Record(FirstId + 1, Report(1));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 1));
    ASSERT_TRUE(TweetsReach(1));
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("gave way to one from")).size(), 1);
    EXPECT_TRUE(ListenerErrors().isEmpty()) << ListenerErrors().join(u'\n').toStdString();
}

// A bridge started again with its clock behind numbers its messages below the engine's mark: they
// are new, posted, and the mark follows them down, also across the engine's restart.
TEST_F(BridgeSourceTest, ABridgeWhoseClockWentBackIsHeardAndItsResendsStillSkipped)
{
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    bridge.Record(FirstId + 1, Report(1));
    ASSERT_TRUE(bridge.WaitForAck(FirstId + 1));
    bridge.Abort();

    const std::uint64_t behind = FirstId - 5'000'000; // started 5 s "earlier"
    TBridgeClient later(KeyBytes(KeyHex));
    ASSERT_TRUE(later.Connect(Port()));
    later.Record(behind + 1, Report(2));
    later.Record(behind + 2, Report(3));
    ASSERT_TRUE(later.WaitForAck(behind + 2));
    ASSERT_TRUE(TweetsReach(2 + 1));
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Log(InfoLogFileName).filter(QStringLiteral("a bridge started again with its clock behind")).size(), 1);

    // The engine restarts; the lower run's last message comes again and is skipped.
    FEngine.reset();
    ASSERT_TRUE(later.WaitClosed());
    StartEngine();
    ASSERT_TRUE(later.Connect(Port()));
    later.Record(behind + 2, Report(3));
    later.Record(behind + 3, Report(4));
    ASSERT_TRUE(later.WaitForAck(behind + 3));
    ASSERT_TRUE(TweetsReach(4));
    EXPECT_EQ(Serials(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(HandledAgain().size(), 1) << HandledAgain().join(u'\n').toStdString();
}

// On without a key, or with an address it cannot take: one line, no listener; a key typed in the
// window must be 64 hex digits, and is kept protected.
TEST_F(BridgeSourceTest, OnWithoutAKeyOneLineAndNoListenerUntilAKeyIsGiven)
{
    FEngine.reset();
    std::filesystem::remove(FTemp.Path() / "BridgeKey.txt");
    FEngine = std::make_unique<TTremlarkEngine>(nullptr, true);
    FEngine->Start();
    EXPECT_EQ(FEngine->BridgePort(), 0);
    EXPECT_EQ(FEngine->BridgeState(), QStringLiteral("Bridge: not listening, there is no key in BridgeKey.txt"));
    const auto makeLines = [&] {
        return Log(ErrorLogFileName).filter(QRegularExpression(QStringLiteral("^TTremlarkEngine\\.(Make|Set)Bridge:")));
    };
    ASSERT_EQ(makeLines().size(), 1) << makeLines().join(u'\n').toStdString();
    EXPECT_TRUE(makeLines()[0].startsWith(
        QStringLiteral("TTremlarkEngine.MakeBridge:The bridge is on, but there is no key in BridgeKey.txt")))
        << makeLines()[0].toStdString();
    FEngine->Reload();
    EXPECT_EQ(makeLines().size(), 1) << "said once, not at every reload";

    bridge::TBridgeSettings settings = FEngine->Bridge();
    FEngine->SetBridge(settings, QStringLiteral("abc"));
    EXPECT_EQ(FEngine->BridgePort(), 0);
    EXPECT_FALSE(FEngine->BridgeKeyStored());
    ASSERT_EQ(makeLines().size(), 2);
    EXPECT_EQ(makeLines()[1],
              QStringLiteral("TTremlarkEngine.SetBridge:The bridge's key must be 64 hex digits; the kept one stays"));

    settings.Listen = QStringLiteral("localhost:47610");
    FEngine->SetBridge(settings, QString::fromStdString(" " + KeyHex + " "));
    EXPECT_TRUE(FEngine->BridgeKeyStored());
    EXPECT_EQ(FEngine->BridgePort(), 0);
    ASSERT_EQ(makeLines().size(), 3);
    EXPECT_TRUE(makeLines()[2].contains(QStringLiteral("[Bridge] Listen=localhost:47610 is no address and port")))
        << makeLines()[2].toStdString();

    settings.Listen = QStringLiteral("127.0.0.1:0");
    FEngine->SetBridge(settings, {});
    ASSERT_NE(FEngine->BridgePort(), 0);
    EXPECT_EQ(platform::ReadProtectedText(FTemp.Path() / "BridgeKey.txt"), KeyHex);
    std::ifstream kept(FTemp.Path() / "BridgeKey.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}).find(KeyHex), std::string::npos);
    EXPECT_EQ(Log(InfoLogFileName)
                  .filter(QStringLiteral("TTremlarkEngine.MakeBridge:Listening for the bridge on 127.0.0.1:%1, this "
                                         "machine only")
                              .arg(FEngine->BridgePort()))
                  .size(),
              1);
    TBridgeClient bridge(KeyBytes(KeyHex));
    ASSERT_TRUE(bridge.Connect(Port()));
    EXPECT_TRUE(bridge.ChallengeChecked());
    EXPECT_EQ(makeLines().size(), 3);
}

} // namespace

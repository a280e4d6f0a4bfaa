// Bytes that are no HTTP request, sent over TLS to each of the emulator's ports: a 400 answer and
// a closed connection, and the port still serves the next client.
#include "FeedEmulatorFixture.h"

#include <QSslCertificate>
#include <QSslSocket>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

class BrokenRequestTest : public FeedEmulatorTest
{
protected:
    // What the port answers to the bytes, up to the connection's end.
    QByteArray Exchange(const std::string& host, const QByteArray& bytes)
    {
        const QUrl url(QString::fromStdString(host));
        QSslSocket socket;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(QString::fromStdString(Emulator->CaFile())));
        socket.setSslConfiguration(tls);
        bool ended = false;
        QObject::connect(&socket, &QSslSocket::disconnected, [&ended] { ended = true; });
        QObject::connect(&socket, &QSslSocket::encrypted, [&socket, &bytes] { socket.write(bytes); });
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), static_cast<quint16>(url.port()));
        QByteArray answer;
        EXPECT_TRUE(feedemutest::WaitFor([&] {
            answer += socket.readAll();
            return ended;
        }));
        return answer + socket.readAll();
    }
};

TEST_F(BrokenRequestTest, EachPortAnswers400AndGoesOn)
{
    const std::string wsHosts = Emulator->DmdataWsHosts();
    const std::string wsTokyo = "https://" + wsHosts.substr(6, wsHosts.find(',') - 6);
    for (const std::string& host : {Emulator->DmdataApiHost(), Emulator->P2pquakeHost(), wsTokyo}) {
        for (const QByteArray& bytes :
             {QByteArray("garbage\r\n\r\n"), QByteArray("GET / HTTP/1.1\r\nbad header\r\n\r\n"),
              "GET / HTTP/1.1\r\nX: " + QByteArray(20000, 'x') + "\r\n\r\n"}) {
            const QByteArray answer = Exchange(host, bytes);
            EXPECT_TRUE(answer.startsWith("HTTP/1.1 400 ")) << host << ": " << answer.left(80).constData();
        }
    }
    EXPECT_EQ(feedemutest::Request("GET", Api("/v2/contract")).Status, 200);
    EXPECT_EQ(feedemutest::Request("GET", P2p("/v2/history"), {}, feedemutest::TAuth::None).Status, 200);
}

} // namespace

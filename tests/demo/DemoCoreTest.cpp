// The demo's helpers that need no window: the scope table, token documents and files, and the
// trust decision for the browser's certificate errors.
#include "Certificates.h"
#include "TempFolder.h"
#include "demo/CertificateTrust.h"
#include "demo/ScopeTable.h"
#include "demo/TokenFiles.h"

#include "platform/DataProtection.h"

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <QFile>

#include <sys/stat.h>

using namespace quillbench;

namespace {

// Samples rows by position, so an inserted, missing or moved row shows up as a wrong text or
// count.
TEST(ScopeTableTest, EighteenRowsInOrderWithTheirExactTexts)
{
    const std::vector<TScopeRow> rows = ScopeRows();
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0].Scope, QStringLiteral("tweet.read"));
    EXPECT_EQ(rows[6].Scope, QStringLiteral("offline.access"));
    EXPECT_EQ(rows[12].Description, QStringLiteral("Lists, list members, and list followers of lists you\u2019ve "
                                                   "created or are a member of, including private lists."));
    EXPECT_EQ(rows[17].Description, QStringLiteral("Bookmark and remove Bookmarks from Tweets"));
    // Counts the typographic apostrophes over all rows. A straight one typed in their place looks
    // almost the same and would lower the total.
    int curly = 0;
    for (const TScopeRow& row : rows)
        curly += row.Description.count(QChar(0x2019));
    EXPECT_EQ(curly, 4);
}

// The text holds a double blank, a trailing blank and a scope in capitals, so reading must ignore
// both spacing and case. Writing joins with single blanks and leaves none at the end.
TEST(ScopeTableTest, ChoosingReadsAnyBlanksAndWritesOne)
{
    const QString text = QStringLiteral("tweet.read  USERS.read ");
    EXPECT_TRUE(ScopeChecked(text, QStringLiteral("tweet.read")));
    EXPECT_TRUE(ScopeChecked(text, QStringLiteral("users.read")));
    EXPECT_FALSE(ScopeChecked(text, QStringLiteral("tweet.write")));
    EXPECT_FALSE(ScopeChecked(QString(), QStringLiteral("tweet.read")));
    EXPECT_EQ(ScopesText({QStringLiteral("tweet.read"), QStringLiteral("users.read")}),
              QStringLiteral("tweet.read users.read"));
    EXPECT_EQ(ScopesText({}), QString());
}

// Follows one document from fields to JSON, into a protected file and back, checking the form at
// each stage.
TEST(TokenFilesTest, DocumentsRoundTripThroughProtectedOwnerOnlyFiles)
{
    const TTokenFields fields = {{QStringLiteral("client_id"), QStringLiteral("id/1")},
                                 {QStringLiteral("scopes"), QStringLiteral("tweet.read \"x\" \u00E9")}};
    const QString json = TokenFieldsToJson(fields);
    // The exact text matters here: slashes and quotes are escaped, while the accented letter is
    // written as it is.
    EXPECT_EQ(json, QStringLiteral("{\"client_id\":\"id\\/1\",\"scopes\":\"tweet.read \\\"x\\\" \u00E9\"}"));
    const auto values = TokenJsonValues(json);
    ASSERT_TRUE(values.has_value());
    EXPECT_EQ(values->at(QStringLiteral("client_id")), QStringLiteral("id/1"));
    EXPECT_EQ(values->at(QStringLiteral("scopes")), QStringLiteral("tweet.read \"x\" \u00E9"));
    // Empty text, an array, a broken object and a bare string all give no value, which differs
    // from an object without members.
    for (const QString& bad : {QString(), QStringLiteral("[1]"), QStringLiteral("{"), QStringLiteral("\"x\"")})
        EXPECT_FALSE(TokenJsonValues(bad).has_value()) << bad.toStdString();
    // Of the three members that are not strings, two yield a value and one is left out.
    EXPECT_EQ(TokenJsonValues(QStringLiteral("{\"n\":5,\"b\":true,\"z\":null}"))->size(), 2u);

    testsupport::TempFolder folder;
    const QString path = QString::fromStdString((folder / "v2_Tokens.json").string());
    WriteTokenFile(path, json);
    struct stat info = {};
    ASSERT_EQ(::stat(path.toUtf8().constData(), &info), 0);
    // The mask drops the file type bits, leaving read and write for the owner and nothing for
    // anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // A key name readable in the raw bytes would mean the document was stored unprotected.
    EXPECT_FALSE(bytes.contains("client_id"));
    const auto plain = platform::UnprotectData(std::string_view(bytes.constData(), bytes.size()));
    ASSERT_TRUE(plain.has_value());
    // The UTF-8 byte-order mark is part of the protected content. ReadTokenFile has to remove it
    // again, as the next check shows.
    EXPECT_EQ(*plain, "\xEF\xBB\xBF" + json.toStdString());
    EXPECT_EQ(ReadTokenFile(path), json);

    // A plain document of an earlier version, with its byte-order mark, still reads.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\xEF\xBB\xBF{\"client_id\":\"old\"}");
    file.close();
    EXPECT_EQ(ReadTokenFile(path), QStringLiteral("{\"client_id\":\"old\"}"));
    // A missing file reads as empty text rather than as an error.
    EXPECT_EQ(ReadTokenFile(path + QStringLiteral(".missing")), QString());
}

// Encodes a certificate as DER. Given a null pointer, i2d_X509 allocates the buffer itself, so it
// is released with OPENSSL_free once the byte array has copied it. The cast serves OpenSSL
// signatures that take a pointer to non-const.
QByteArray Der(const X509& certificate)
{
    unsigned char* bytes = nullptr;
    const int size = i2d_X509(const_cast<X509*>(&certificate), &bytes);
    QByteArray der(reinterpret_cast<const char*>(bytes), size);
    OPENSSL_free(bytes);
    return der;
}

// Uses two separately made identities and writes the authority of just one to the file, so the
// other stands for a server with a foreign authority.
TEST(CertificateTrustTest, OnlyAChainEndingAtTheFilesAuthorityForItsOwnHostPasses)
{
    const emulator::TServerIdentity ours = emulator::MakeServerIdentity();
    const emulator::TServerIdentity theirs = emulator::MakeServerIdentity();
    testsupport::TempFolder folder;
    const std::filesystem::path caFile = folder / "ca.pem";
    emulator::WriteCertificatePem(*ours.AuthorityCertificate, caFile);
    const QString ca = QString::fromStdString(caFile.string());
    const std::vector<QByteArray> ourChain = {Der(*ours.ServerCertificate)};
    const std::vector<QByteArray> theirChain = {Der(*theirs.ServerCertificate)};

    EXPECT_TRUE(ChainEndsAtAuthorityOf(ourChain, ca, QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(ChainEndsAtAuthorityOf(ourChain, ca, QStringLiteral("localhost")));
    // A chain that also carries the authority's certificate passes just like the server
    // certificate alone.
    EXPECT_TRUE(ChainEndsAtAuthorityOf({Der(*ours.ServerCertificate), Der(*ours.AuthorityCertificate)}, ca,
                                       QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(ChainEndsAtAuthorityOf(theirChain, ca, QStringLiteral("127.0.0.1")));
    // Adding the right authority behind a foreign server certificate does not help, as that
    // certificate was not signed by it.
    EXPECT_FALSE(ChainEndsAtAuthorityOf({Der(*theirs.ServerCertificate), Der(*ours.AuthorityCertificate)}, ca,
                                        QStringLiteral("127.0.0.1")));
    // The signature is good in these two cases, but the host is not one the certificate names.
    EXPECT_FALSE(ChainEndsAtAuthorityOf(ourChain, ca, QStringLiteral("example.org")));
    EXPECT_FALSE(ChainEndsAtAuthorityOf(ourChain, ca, QStringLiteral("10.0.0.1")));
    // From here on there is nothing to check against or nothing to check: no path, a missing file,
    // an empty chain, bytes that do not parse. Each must refuse rather than pass.
    EXPECT_FALSE(ChainEndsAtAuthorityOf(ourChain, QString(), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(ChainEndsAtAuthorityOf(ourChain, ca + QStringLiteral(".missing"), QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(ChainEndsAtAuthorityOf({}, ca, QStringLiteral("127.0.0.1")));
    EXPECT_FALSE(ChainEndsAtAuthorityOf({QByteArray("not a certificate")}, ca, QStringLiteral("127.0.0.1")));
}

} // namespace

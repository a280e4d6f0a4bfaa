/*
 * Obtains a fresh authority and server certificate, saves the authority's certificate for clients
 * to trust, and loads the server's pair into a Qt TLS configuration. OpenSSL objects cross into Qt
 * as PEM text held in memory, so the server key is not written to disk here.
 */
#include "TlsIdentity.h"

#include "Certificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <QSslCertificate>
#include <QSslKey>

#include <memory>
#include <stdexcept>

namespace feedemulator {
namespace {

using TBioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

QByteArray BioText(BIO& bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(&bio, &data);
    // Copies the bytes: data points into the BIO's own buffer, which is freed when the caller's
    // TBioPtr goes out of scope.
    return QByteArray(data, static_cast<qsizetype>(size));
}

QByteArray CertificatePem(X509& certificate)
{
    TBioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_X509(bio.get(), &certificate) <= 0)
        throw std::runtime_error("cannot write the server certificate as PEM");
    return BioText(*bio);
}

QByteArray KeyPem(EVP_PKEY& key)
{
    TBioPtr bio(BIO_new(BIO_s_mem()), BIO_free);
    // No cipher and no passphrase, so the PEM is unencrypted and Qt can load it without one.
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), &key, nullptr, nullptr, 0, nullptr, nullptr) <= 0)
        throw std::runtime_error("cannot write the server key as PEM");
    return BioText(*bio);
}

} // namespace

TTlsIdentity MakeTlsIdentity(const std::filesystem::path& folder)
{
    emulator::TServerIdentity identity = emulator::MakeServerIdentity();
    TTlsIdentity tls;
    tls.AuthorityFile = folder / "feed-emulator-ca.pem";
    emulator::WriteCertificatePem(*identity.AuthorityCertificate, tls.AuthorityFile);

    const QSslCertificate certificate(CertificatePem(*identity.ServerCertificate), QSsl::Pem);
    // The algorithm is named here, so it must match the key MakeServerIdentity makes. Qt reports a
    // mismatch or bad PEM as a null object rather than an exception, hence the check below.
    const QSslKey key(KeyPem(*identity.ServerKey), QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || key.isNull())
        throw std::runtime_error("Qt cannot read the server certificate or key");
    tls.Server = QSslConfiguration::defaultConfiguration();
    tls.Server.setLocalCertificate(certificate);
    tls.Server.setPrivateKey(key);
    tls.Server.setPeerVerifyMode(QSslSocket::VerifyNone);
    return tls;
}

} // namespace feedemulator

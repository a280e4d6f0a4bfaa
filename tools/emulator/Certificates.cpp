#include "Certificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string>

namespace emulator {
namespace {

constexpr long ValidBeforeNowSeconds = 60L * 60;          // tolerate a client clock a little behind
constexpr long ValidAfterNowSeconds = 30L * 24 * 60 * 60; // longer than any test or demo run

[[noreturn]] void Fail(const std::string& step)
{
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    throw std::runtime_error(step + ": " + text);
}

void Check(int result, const std::string& step)
{
    if (result <= 0)
        Fail(step);
}

EvpPkeyPtr NewKey()
{
    EvpPkeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        Fail("EVP_EC_gen");
    return key;
}

void SetRandomSerial(X509& certificate)
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    if (!serial)
        Fail("BN_new");
    Check(BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "BN_rand");
    if (!BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(&certificate)))
        Fail("BN_to_ASN1_INTEGER");
}

X509Ptr NewCertificate(const std::string& commonName, EVP_PKEY& publicKey)
{
    X509Ptr certificate(X509_new());
    if (!certificate)
        Fail("X509_new");
    Check(X509_set_version(certificate.get(), X509_VERSION_3), "X509_set_version");
    SetRandomSerial(*certificate);
    if (!X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -ValidBeforeNowSeconds) ||
        !X509_gmtime_adj(X509_getm_notAfter(certificate.get()), ValidAfterNowSeconds))
        Fail("X509_gmtime_adj");
    Check(X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0),
          "X509_NAME_add_entry_by_txt");
    Check(X509_set_pubkey(certificate.get(), &publicKey), "X509_set_pubkey");
    return certificate;
}

// Extensions are added in order: the authority key identifier needs the issuer's subject key identifier.
void AddExtension(X509& certificate, X509& issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, &issuer, &certificate, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
        X509V3_EXT_nconf_nid(nullptr, &context, nid, value), X509_EXTENSION_free);
    if (!extension)
        Fail(std::string("extension ") + OBJ_nid2sn(nid));
    Check(X509_add_ext(&certificate, extension.get(), -1), "X509_add_ext");
}

void Sign(X509& certificate, EVP_PKEY& signingKey)
{
    if (X509_sign(&certificate, &signingKey, EVP_sha256()) <= 0)
        Fail("X509_sign");
}

} // namespace

TServerIdentity MakeServerIdentity()
{
    EvpPkeyPtr authorityKey = NewKey();
    X509Ptr authority = NewCertificate("wrenpost-emulator CA", *authorityKey);
    Check(X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get())), "X509_set_issuer_name");
    AddExtension(*authority, *authority, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(*authority, *authority, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(*authority, *authority, NID_subject_key_identifier, "hash");
    AddExtension(*authority, *authority, NID_authority_key_identifier, "keyid:always");
    Sign(*authority, *authorityKey);

    EvpPkeyPtr serverKey = NewKey();
    X509Ptr server = NewCertificate("localhost", *serverKey);
    Check(X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get())), "X509_set_issuer_name");
    AddExtension(*server, *authority, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(*server, *authority, NID_key_usage, "critical,digitalSignature");
    AddExtension(*server, *authority, NID_ext_key_usage, "serverAuth");
    AddExtension(*server, *authority, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(*server, *authority, NID_subject_key_identifier, "hash");
    AddExtension(*server, *authority, NID_authority_key_identifier, "keyid:always");
    Sign(*server, *authorityKey);

    return {std::move(authority), std::move(server), std::move(serverKey)};
}

void WriteCertificatePem(const X509& certificate, const std::filesystem::path& file)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(file.c_str(), "w"), BIO_free);
    if (!out)
        Fail("cannot write " + file.string());
    Check(PEM_write_bio_X509(out.get(), &certificate), "PEM_write_bio_X509");
}

} // namespace emulator

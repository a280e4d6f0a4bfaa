#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>

namespace emulator {

struct X509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct TEvpPkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, TEvpPkeyFree>;

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1 and localhost.
struct TServerIdentity
{
    X509Ptr AuthorityCertificate;
    X509Ptr ServerCertificate;
    EvpPkeyPtr ServerKey;
};

// Throws std::runtime_error when OpenSSL refuses a step.
TServerIdentity MakeServerIdentity();

void WriteCertificatePem(const X509& certificate, const std::filesystem::path& file);

} // namespace emulator

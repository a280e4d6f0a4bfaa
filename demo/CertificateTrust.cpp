#include "demo/CertificateTrust.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

namespace quillbench {
namespace {

struct TX509Free
{
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct TStoreFree
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct TStoreContextFree
{
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
struct TStackFree
{
    void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};

std::unique_ptr<X509, TX509Free> FromDer(const QByteArray& der)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    return std::unique_ptr<X509, TX509Free>(d2i_X509(nullptr, &bytes, der.size()));
}

} // namespace

bool ChainEndsAtAuthorityOf(const std::vector<QByteArray>& derChain, const QString& caFile, const QString& host)
{
    if (derChain.empty() || caFile.isEmpty() || host.isEmpty())
        return false;
    const std::unique_ptr<X509_STORE, TStoreFree> store(X509_STORE_new());
    if (!store || X509_STORE_load_file(store.get(), caFile.toLocal8Bit().constData()) != 1)
        return false;

    const auto leaf = FromDer(derChain.front());
    const std::unique_ptr<STACK_OF(X509), TStackFree> intermediates(sk_X509_new_null());
    if (!leaf || !intermediates)
        return false;
    for (std::size_t i = 1; i < derChain.size(); ++i) {
        auto certificate = FromDer(derChain[i]);
        if (!certificate || !sk_X509_push(intermediates.get(), certificate.get()))
            return false;
        certificate.release();
    }

    const std::unique_ptr<X509_STORE_CTX, TStoreContextFree> context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), store.get(), leaf.get(), intermediates.get()) != 1)
        return false;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    const QByteArray hostText = host.toUtf8();
    // An address that is no IP address text is a DNS name.
    const bool named = X509_VERIFY_PARAM_set1_ip_asc(param, hostText.constData()) == 1 ||
                       X509_VERIFY_PARAM_set1_host(param, hostText.constData(), hostText.size()) == 1;
    return named && X509_verify_cert(context.get()) == 1;
}

} // namespace quillbench

#include "TrustStore.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>

namespace wrenpost {

void TTrustStoreRelease::operator()(x509_store_st* store) const
{
    X509_STORE_free(store);
}

namespace {

struct TSystemAuthorities
{
    std::string Bundle; // a PEM file; empty: none
    std::string Folder; // hashed certificate folder; empty: none
};

// Where libcurl itself would look, so the shared store trusts exactly what it would.
TSystemAuthorities FindSystemAuthorities()
{
    TSystemAuthorities found;
#if LIBCURL_VERSION_NUM >= 0x075400
    if (CURL* easy = curl_easy_init()) {
        char* bundle = nullptr;
        char* folder = nullptr;
        if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle) == CURLE_OK && bundle)
            found.Bundle = bundle;
        if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &folder) == CURLE_OK && folder)
            found.Folder = folder;
        curl_easy_cleanup(easy);
    }
#endif
    if (found.Bundle.empty() && found.Folder.empty()) {
        found.Bundle = X509_get_default_cert_file();
        found.Folder = X509_get_default_cert_dir();
    }
    return found;
}

std::filesystem::file_time_type Stamp(const std::string& path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(path, error);
    return error ? std::filesystem::file_time_type::min() : time;
}

std::string ReadExtraFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the certificate authorities in " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TTrustStoreRef Build(const TSystemAuthorities& system, const std::string& extraPath)
{
    TTrustStoreRef store(X509_STORE_new());
    if (!store)
        throw std::runtime_error("X509_STORE_new failed");
    // A missing system bundle leaves fewer authorities, as it would for libcurl.
    if (!system.Bundle.empty())
        X509_STORE_load_file(store.get(), system.Bundle.c_str());
    if (!system.Folder.empty())
        X509_STORE_load_path(store.get(), system.Folder.c_str());
    ERR_clear_error();
    if (!extraPath.empty() && X509_STORE_load_file(store.get(), extraPath.c_str()) != 1) {
        ERR_clear_error();
        throw std::runtime_error("no certificate authority could be read from " + extraPath);
    }
    // As libcurl does: an authority in the store ends the chain even when it is not a root.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
    return store;
}

struct TCache
{
    std::mutex Lock;
    TSystemAuthorities System = FindSystemAuthorities();
    std::filesystem::file_time_type BundleStamp{};
    std::string ExtraPath;
    std::string ExtraBytes;
    TTrustStoreRef Store;
    std::uint64_t Generation = 0;
};

// The store for these authorities, built anew when they changed; its generation along with it.
std::pair<TTrustStoreRef, std::uint64_t> CurrentStore(const std::string& extraCaFile)
{
    static TCache cache;
    const std::string extraBytes = extraCaFile.empty() ? std::string() : ReadExtraFile(extraCaFile);
    std::lock_guard guard(cache.Lock);
    const auto bundleStamp = Stamp(cache.System.Bundle);
    if (!cache.Store || bundleStamp != cache.BundleStamp || extraCaFile != cache.ExtraPath ||
        extraBytes != cache.ExtraBytes) {
        cache.Store = Build(cache.System, extraCaFile);
        cache.BundleStamp = bundleStamp;
        cache.ExtraPath = extraCaFile;
        cache.ExtraBytes = extraBytes;
        ++cache.Generation;
    }
    X509_STORE_up_ref(cache.Store.get());
    return {TTrustStoreRef(cache.Store.get()), cache.Generation};
}

} // namespace

TTrustStoreRef SharedTrustStore(const std::string& extraCaFile)
{
    return CurrentStore(extraCaFile).first;
}

std::uint64_t TrustStoreGeneration(const std::string& extraCaFile)
{
    return CurrentStore(extraCaFile).second;
}

} // namespace wrenpost

#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct x509_store_st;

namespace wrenpost {

struct TTrustStoreRelease
{
    void operator()(x509_store_st* store) const;
};
using TTrustStoreRef = std::unique_ptr<x509_store_st, TTrustStoreRelease>;

// The authorities every connection trusts: libcurl's default bundle and folder, plus the extra
// file `extraCaFile` (may be empty). Built once and shared by every connection; built anew when
// the bundle or the extra file changes. Parsing the system bundle costs OpenSSL some 20 ms, which
// a warning on its way out should not pay on every post.
// Throws std::runtime_error when the extra file cannot be read or holds no certificate.
TTrustStoreRef SharedTrustStore(const std::string& extraCaFile);

// A number that changes whenever the authorities are built anew: a connection checked against
// an older store is not reused. Throws as SharedTrustStore does.
std::uint64_t TrustStoreGeneration(const std::string& extraCaFile);

} // namespace wrenpost

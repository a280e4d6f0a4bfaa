#pragma once

// The pool's side that the HTTP client uses: lending and taking back curl handles.

#include "wrenhttp/ConnectionPool.h"

#include <curl/curl.h>

#include <string>

namespace wrenpost {

// What a handle is kept under: the scheme, host and port of the address, and the authorities its
// connections were checked against (`trust`), so that no connection is reused under another trust.
// Throws std::runtime_error for an address curl cannot read.
std::string PoolKey(const std::string& url, const std::string& trust);
// `trust` for PoolKey: the extra authorities' file and the generation of the store built with it.
std::string TrustKey(const std::string& extraCaFile);

// The idle handle that last spoke to the key, else a new one; it already uses the DNS and TLS
// session caches shared under the same trust. Throws std::runtime_error when curl cannot make one.
CURL* LendHandle(TConnectionPool& pool, const std::string& key, const std::string& trust);
// Takes a lent handle back with the connections it holds; its cookies are erased and its options
// reset, so nothing of one exchange reaches the next but the connections.
void TakeHandleBack(TConnectionPool& pool, CURL* easy, const std::string& key);

} // namespace wrenpost

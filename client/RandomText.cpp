#include "RandomText.h"

#include <openssl/rand.h>

#include <stdexcept>

namespace wrenpost {

std::string RandomFromAlphabet(std::size_t n, std::string_view alphabet)
{
    if (alphabet.empty() || alphabet.size() > 256)
        throw std::invalid_argument("alphabet size must be 1..256");
    // Bytes at or above the largest multiple of the alphabet size are thrown away.
    const unsigned limit = 256 - (256 % alphabet.size());
    std::string out;
    out.reserve(n);
    unsigned char buffer[64];
    while (out.size() < n) {
        if (RAND_bytes(buffer, sizeof buffer) != 1)
            throw std::runtime_error("The random source failed");
        for (unsigned char b : buffer) {
            if (b >= limit)
                continue;
            out += alphabet[b % alphabet.size()];
            if (out.size() == n)
                break;
        }
    }
    return out;
}

} // namespace wrenpost

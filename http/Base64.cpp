/*
 * Converts bytes to padded standard Base64 and reads URL-safe Base64 back, both through OpenSSL's
 * block functions. The decoder rewrites its input into the padded standard alphabet before OpenSSL
 * sees it, and gives nullopt for text it cannot accept.
 */
#include "wrenhttp/Base64.h"

#include <openssl/evp.h>

namespace wrenpost {

std::string Base64Encode(std::string_view data)
{
    // Four characters for each started group of three bytes: 4 bytes give 4 * ((4 + 2) / 3) = 8.
    // The NUL that EVP_EncodeBlock adds lands on the string's own terminator.
    std::string out(4 * ((data.size() + 2) / 3), '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> Base64UrlDecode(std::string_view text)
{
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    // A single left-over character carries 6 bits, too few for a byte.
    if (text.size() % 4 == 1)
        return std::nullopt;
    // The standard alphabet, padded, is what OpenSSL reads.
    std::string standard;
    standard.reserve(text.size() + 3);
    for (const char c : text) {
        if (c == '+' || c == '/' || c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            return std::nullopt;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    // 6 characters need 2 signs, 8 need none.
    const std::size_t padding = (4 - standard.size() % 4) % 4;
    standard.append(padding, '=');
    if (standard.empty())
        return std::string();
    std::string out(standard.size() / 4 * 3, '\0');
    const int n =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(standard.data()), static_cast<int>(standard.size()));
    if (n < 0 || static_cast<std::size_t>(n) < padding)
        return std::nullopt;
    // OpenSSL counts the padding as zero bytes.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

} // namespace wrenpost

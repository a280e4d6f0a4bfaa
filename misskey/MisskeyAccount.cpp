/*
 * Checks a server address by HttpsOrigin's rules alone, adding none.
 */
#include "misskey/MisskeyAccount.h"

#include "wrenhttp/HttpsOrigin.h"

namespace misskey {

std::optional<std::string> ServerAddress(std::string_view text)
{
    return wrenpost::HttpsOrigin(text);
}

} // namespace misskey

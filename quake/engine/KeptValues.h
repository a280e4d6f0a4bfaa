#pragma once

// The two kept values of the settings file (AccessToken, AccessTokenSecret): secrets stored as
// Base64 of the bytes protected for the current user; earlier files held them plain or scrambled.

#include <QString>

namespace platform {
class TCodePage;
}

namespace tremlark {

// A stored AccessToken: protected form, else plain text as earlier files held it.
QString ReadKeptAccessToken(const QString& stored);
// A stored AccessTokenSecret: protected form, else the scrambled form of earlier files, whose
// bytes are text in the ANSI code page.
QString ReadKeptAccessTokenSecret(const QString& stored, const platform::TCodePage& ansiCodePage);
// The stored form of either value; an empty value stays empty. Throws when protection fails.
QString StoreKeptValue(const QString& value);

} // namespace tremlark

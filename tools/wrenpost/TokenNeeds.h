#pragma once

#include "TokenFolder.h"

#include <string>

// What a command needs from the token documents before it may go to the network.
struct TTokenNeeds
{
    bool Credentials_v1 = false; // consumer key and secret
    bool Tokens_v1 = false;      // access token and secret
    bool Credentials_v2 = false; // client ID and redirect URL
    bool Tokens_v2 = false;      // bearer token
};

// Loads the folder's documents into the client. When one cannot be read, or what the command
// needs is absent, says so on stderr in one line naming the folder and the command that stores
// what is missing, and returns false; nothing has been sent then.
bool LoadTokensFor(const TTokenFolder& folder, wrenpost::TWrenpost2& client, const TTokenNeeds& needs);

#pragma once

// One tweet as a caller hands it to TWrenpost2::PostTweetNow, and what it gets back.

#include "wrenpost2/PostOutcome.h"

#include <optional>
#include <string>

namespace wrenpost {

// A picture the caller read already: its bytes and media type ("image/png", ...).
struct TTweetPicture
{
    std::string Bytes;
    std::string MediaType;
};

// One tweet as a caller hands it over.
struct TTweetRequest
{
    std::string Text;
    std::string FileName;                 // a file the client reads and attaches; or
    std::optional<TTweetPicture> Picture; // the picture itself (wins over FileName)
    bool IsAnimatedGif = false;
    std::string InReplyTo; // empty: a tweet of its own
    std::string AltText;   // the picture's description; empty: none
    std::string Report;    // how the post is named in the client's log lines; empty: unnamed
};

// What the synchronous post returns.
struct TTweetAnswer
{
    std::string Response;
    TPostOutcome Outcome;
    bool TokensRefreshed = false;
};

} // namespace wrenpost

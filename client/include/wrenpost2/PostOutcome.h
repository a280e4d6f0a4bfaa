#pragma once

#include "wrenpost2/RateLimits.h"

#include <chrono>
#include <string>

namespace wrenpost {

// What became of one post beside its result text, so that a host can tell a tweet that went
// out whole from one that lost its media or was refused, without reading the text.
struct TPostOutcome
{
    std::string TweetId;                      // of the tweet the service made; empty when none
    long HttpStatus = 0;                      // of the post's last answer; 0 when no answer came
    int Attempts = 0;                         // post requests sent
    bool Posted = false;                      // the service took the tweet (a duplicate answer after a lost one counts)
    bool MediaRequested = false;              // a file or a picture was given
    std::string MediaId;                      // the media the tweet names; empty when none
    std::chrono::milliseconds UploadTime{0};  // spent on the media upload
    std::chrono::milliseconds AltTextTime{0}; // spent giving the media its description
    bool AltTextSet = false;                  // the service took the description
    std::chrono::milliseconds PostTime{0};    // from the first post request to the last answer
    TRateLimits RateLimits;                   // as the post's answers told them, refusals included
};

} // namespace wrenpost

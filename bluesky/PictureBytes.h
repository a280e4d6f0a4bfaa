#pragma once

#include "bluesky/BlueskyPoster.h"

#include <cstddef>
#include <string>

namespace bluesky {

// A post's picture ready to go up, or why it cannot.
struct TPictureBytes
{
    std::string Bytes;
    std::string Type;
    std::string Trouble; // empty: ready
};

// The post's picture bytes, read from its file when it names one, with their content type; one
// over maxBytes is not read whole.
TPictureBytes LoadPicture(const TBlueskyPost& post, std::size_t maxBytes);

} // namespace bluesky

// libFuzzer entry: any bytes as the service's answer, read as each document a poster reads, and as
// a post text to cut and mark: the cut keeps both limits and every facet marks a link of the text.
#include "bluesky/BlueskyAnswers.h"
#include "bluesky/PostText.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    (void)bluesky::ReadError(body);
    (void)bluesky::ReadSession(body);
    (void)bluesky::ReadBlob(body);
    (void)bluesky::ReadRecordRef(body);
    const int maxGraphemes = size == 0 ? 0 : data[0] % 64;
    const std::size_t maxBytes = size < 2 ? 0 : data[1] % 256;
    const bluesky::TPostBody post = bluesky::ComposePostBody(body, maxGraphemes, maxBytes);
    if (bluesky::GraphemeCount(post.Text) > maxGraphemes || post.Text.size() > maxBytes)
        __builtin_trap();
    for (const bluesky::TLinkFacet& facet : post.Facets)
        if (facet.ByteStart >= facet.ByteEnd || facet.ByteEnd > post.Text.size() ||
            post.Text.compare(facet.ByteStart, facet.ByteEnd - facet.ByteStart, facet.Uri) != 0)
            __builtin_trap();
    return 0;
}

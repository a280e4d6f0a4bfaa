#include "TweetJson.h"

#include <cstdio>

namespace wrenpost {

namespace {

std::string Quote(const std::string& value)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = value[i];
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\t':
            out += "\\t";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\r':
            out += "\\r";
            continue;
        default:
            break;
        }
        char escape[8];
        if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04X", c);
            out += escape;
        } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x85) {
            out += "\\u0085";
            i += 1;
        } else if (c == 0xE2 && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(value[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(value[i + 2]) == 0xA9)) {
            out += static_cast<unsigned char>(value[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

} // namespace

std::string TweetBody(const std::string& text, const std::string& mediaId, const std::string& inReplyTo)
{
    std::string body = "{\"text\":" + Quote(text);
    if (!mediaId.empty())
        body += ",\"media\":{\"media_ids\":[" + Quote(mediaId) + "]}";
    if (!inReplyTo.empty())
        body += ",\"reply\":{\"in_reply_to_tweet_id\":" + Quote(inReplyTo) + "}";
    return body + "}";
}

std::string AltTextBody(const std::string& mediaId, const std::string& altText)
{
    return "{\"id\":" + Quote(mediaId) + ",\"metadata\":{\"alt_text\":{\"text\":" + Quote(altText) + "}}}";
}

} // namespace wrenpost

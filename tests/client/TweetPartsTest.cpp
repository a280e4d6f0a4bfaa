#include "TweetJson.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

using namespace wrenpost;

TEST(TweetBody, EscapesLikeTheServiceExpects)
{
    struct Case
    {
        std::string Text;
        std::string Json;
    };
    const Case cases[] = {
        {"plain", R"({"text":"plain"})"},
        {"line\nbreak\ttab\r\b\f", R"({"text":"line\nbreak\ttab\r\b\f"})"},
        {"quote \" back \\ slash /", R"({"text":"quote \" back \\ slash /"})"},
        {std::string("ctl \x01\x1f", 6), R"({"text":"ctl \u0001\u001F"})"},
        {"緊急地震速報 é", R"({"text":"緊急地震速報 é"})"},
        {"nel \xC2\x85 ls \xE2\x80\xA8 ps \xE2\x80\xA9 other \xE2\x80\xA6",
         "{\"text\":\"nel \\u0085 ls \\u2028 ps \\u2029 other \xE2\x80\xA6\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(TweetBody(c.Text, ""), c.Json);
    }
    EXPECT_EQ(TweetBody("t", "1234"), R"({"text":"t","media":{"media_ids":["1234"]}})");
    // A reply names the tweet it answers, last; without one the body is as before.
    EXPECT_EQ(TweetBody("t", "", "99"), R"({"text":"t","reply":{"in_reply_to_tweet_id":"99"}})");
    EXPECT_EQ(TweetBody("t", "1234", "99"),
              R"({"text":"t","media":{"media_ids":["1234"]},"reply":{"in_reply_to_tweet_id":"99"}})");
}

TEST(MediaTypeOf, ByLowerCasedExtensionAndItsPrefixes)
{
    struct Case
    {
        const char* File;
        const char* Type;
    };
    const Case cases[] = {
        {"a.png", "image/png"},
        {"dir.x/A.JPG", "image/jpeg"},
        {"b.jpeg", "image/jpeg"},
        {"c.gif", "image/gif"},
        {"d.MP4", "video/mp4"},
        {"e.webp", "image/webp"},
        {"f.bmp", ""},
        {"noext", ""},
        {"g.jp", "image/jpeg"},
        {"h.", "image/png"},
        {"dir.gif/noext", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(MediaTypeOf(c.File), c.Type);
    }
}

TEST(CheckAfterSecs, ReadsTheProcessingDelay)
{
    EXPECT_EQ(CheckAfterSecs(R"({"processing_info":{"state":"pending","check_after_secs":5}})"), 5);
    EXPECT_EQ(CheckAfterSecs(R"({"processing_info":{"state":"pending"}})"), 0);
    EXPECT_EQ(CheckAfterSecs(R"({"processing_info":{"check_after_secs":"x"}})"), 0);
    EXPECT_EQ(CheckAfterSecs(R"({"processing_info":{"check_after_secs":1.5}})"), 0);
    EXPECT_EQ(CheckAfterSecs(R"({"check_after_secs":3})"), 0);
    EXPECT_EQ(CheckAfterSecs("check_after_secs but not json"), 0);
}

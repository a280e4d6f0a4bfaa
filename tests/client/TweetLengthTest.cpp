// The weighted length against the service's published conformance cases of its counting rules,
// and the cut that brings a text within the limit.
#include "wrenpost2/TweetLength.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace wrenpost;

namespace {

std::string Repeat(std::string_view piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct LengthCase
{
    const char* Name;
    std::string Text;
    int Expected;
};

const std::string Cjk160 = "故人西辞黄鹤楼，烟花三月下扬州。孤帆远影碧空尽，唯见长江天际流。朱雀桥边野草花，乌衣巷口夕"
                           "阳斜。旧时王谢堂前燕，飞入寻"
                           "常百姓家。朝辞白帝彩云间，千里江陵一日还。两岸猿声啼不住，轻舟已过万重山。泪湿罗巾梦不成，"
                           "夜深前殿按歌声。红颜未老恩先"
                           "断，斜倚薰笼坐到明。独在异乡为异客，每逢佳节倍思亲。遥知兄弟登高处，遍插茱萸少一人。";
const std::string Kana10 = "あいうえおかきくけこ";
const std::string Family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";
const std::string Dashes = " ‐ ‑ ‒ – — ― ‖  ‗ ‘ ’ ‚ ‛ “ ” „ ‟ ′ ″ ‴ ‵ ‶ ‷";

} // namespace

// The published cases whose expected counts follow from the rules alone (the cases written for
// the older 140-character counting are left out).
TEST(WeightedTweetLength, PublishedConformanceCases)
{
    const LengthCase cases[] = {
        {"Regular Tweet with url", "Hi http://test.co", 26},
        {"Just url", "http://test.co", 23},
        {"Long tweet, overflow at char index 280", "285 chars-" + Repeat("xxxxxxxxxx-", 25), 285},
        {"Long tweet with url in the middle", "285 chars- http://www.twitter.com/jack " + Repeat("xxxxxxxxxx-", 24),
         299},
        {"Long tweet with url at the end", Repeat("xxxxxxxxxx-", 24) + " http://www.twitter.com/jack ", 289},
        {"10 url string, no overflow", Repeat("https://www.twitter.com/aloha ", 10), 240},
        {"160 CJK char", Cjk160, 320},
        {"160 emoji char", Repeat("\U0001F637", 160), 320},
        {"3 latin char + 160 CJK char", "the" + Cjk160, 323},
        {"'A' and a combining acute are normalized into 1 char", "A\u0301B", 2},
        {"U+FB2C is normalized into 3 chars", "A\uFB2C", 4},
        {"282 chars with a normalized character", "282 chars-" + Repeat("xxxxxxxxxx-", 24) + "xxxxxA\u0301x", 281},
        {"single and double word characters, a joined family", "H\U0001F431\u263A" + Family, 7},
        {"emoji inside the basic multilingual plane", "\U0001F637\U0001F47E\U0001F621\U0001F525\U0001F4A9", 10},
        {"skin tone modifier and a joined sequence", "\U0001F64B\U0001F3FD\U0001F468\u200D\U0001F3A4", 4},
        {"general punctuation, no ZWJ/ZWNJ",
         "This is a tweet with general punctuation characters: "
         "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u200B" +
             Dashes,
         110},
        {"general punctuation with ZWNJ and ZWJ",
         "This is a tweet with general punctuation characters: "
         "\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u200B\u200C\u200D" +
             Dashes,
         112},
        {"a 64 character domain without protocol", Repeat("randomurl", 7) + "s.com", 68},
        {"host over 63 characters once punycode encoded",
         Repeat(Kana10, 12) + " http://" + Repeat(Kana10, 5) + "あいう.com", 358},
        {"host within 63 characters once punycode encoded",
         Repeat(Kana10, 12) + " http://" + Repeat(Kana10, 5) + "あい.com", 264},
        {"140 family emoji", Repeat(Family, 140), 280},
        {"keycap with a latin leading character", "1\u20E3", 2},
        {"Unicode 10.0 emoji",
         "Unicode 10.0 emoji: \U0001F92A; \U0001F9D5; \U0001F9D5\U0001F3FE; "
         "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
         34},
        {"Unicode 9.0 emoji", "Unicode 9.0 emoji: \U0001F920; \U0001F483; \U0001F483\U0001F3FE", 29},
        {"invalid characters", "ABC\u202A\uFFFFABC\uFFFE", 12},
        {"directional characters around a link", "\u2066\u202Ahttp://foobar.پاکستان/\u202C\u2069", 31},
        {"280 double byte characters", Repeat("の", 140), 280},
        {"280 double word characters", Repeat("\U0001F431", 140), 280},
        {"count the number of characters", "This is a test.", 15},
        {"a URL starting with http://", "http://test.com", 23},
        {"a URL starting with https://", "https://test.com", 23},
        {"a URL without protocol", "test.com", 23},
        {"multiple URLs", "Test https://test.com test https://test.com test.com test", 86},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WeightedTweetLength(c.Text), c.Expected);
    }
}

// The published link validity cases: a valid link is one link (23) as a whole text; an invalid one
// is not. Left out: IP addresses and a user name before the host, which are not recognised.
TEST(WeightedTweetLength, PublishedLinkCases)
{
    const struct
    {
        const char* Text;
        bool Link;
    } cases[] = {
        {"http://example.com", true},
        {"https://example.com/path/to/resource?search=foo&lang=en", true},
        {"http://twitter.com/#!/twitter", true},
        {"HTTPS://www.ExaMPLE.COM/index.html", true},
        {"http://sports.yahoo.com/nfl/news;_ylt=Aom0;ylu=XyZ?slug=ap-superbowlnotebook", true},
        {"http://test_underscore.twitter.com", true},
        {"http://example.com?foo=$bar.;baz?BAZ&c=d-#top/?stories+", true},
        {"http://☃.net/", true},
        {"http://example.com/Русские_слова", true},
        {"https://www.youtube.com/playlist?list=PL0ZPu8XSRTB7wZzn0mLHMvyzVFeRxbWn-", true},
        {"example.com", true},
        {"www.example.com", true},
        {"t.co", true},
        {"foo.co.jp", true},
        {"example.com/path/to/resource?search=foo&lang=en", true},
        {"ftp://www.example.com/", false},
        {"https://user:pass[word]@www.example.com/", false},
        {"http://domain-dash_2314352345_dfasd.foo-cow_4352.com", false},
        {"http://www.-domain4352.com/", false},
        {"http://www.domain4352-.com/", false},
        {"http://☃-.net/", false},
        {"http://%e2%98%83.net/", false},
        {"http://256.1.2.3/", false},
        {"http://en.wikipedia.org/wiki/\"#Punctuation", false},
        {"http://example.com/#anchor ", false},
        {"http://test.-twitter.com", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(WeightedTweetLength(c.Text) == WeightedUrlLength, c.Link);
    }
}

// How the rules read where the published cases say nothing, as this program's texts need them.
TEST(WeightedTweetLength, OwnReadingsOfTheRules)
{
    const LengthCase cases[] = {
        {"empty", "", 0},
        {"a warning line with a map link",
         "震源：福島県沖\r\nhttps://www.google.com/maps?t=k&ll=36.0,136.0&q=37.30,141.20&z=5\r\n規模：M5.1",
         14 + 2 + 23 + 2 + 10},
        {"a link ends where Japanese text begins", "地図https://example.com/a震源", 4 + 23 + 4},
        {"a host runs into Japanese letters", "https://example.com震源", 23 + 4},
        {"a link right after a hyphen", "到達　-https://example.com/a", 4 + 2 + 1 + 23},
        {"but not right after a letter", "xhttps://example.com", 20},
        {"a sentence's full stop is no part of a link", "See example.com/a.", 4 + 23 + 1},
        {"an unbalanced parenthesis is no part of a link", "(http://example.com/a)", 1 + 23 + 1},
        {"a balanced one is", "http://example.com/a_(b)", 23},
        {"a mail address is no link", "user@example.com", 16},
        {"two labels under a country code are a link, with a path or without", "example.jp example.jp/a", 23 + 1 + 23},
        {"a weather link in a Japanese line", "詳細はtenki.jpで", 6 + 23 + 2},
        {"numbers and positions are no links", "M5.1 37.30N 141.20E Img0001.png", 31},
        {"an unknown top-level domain", "example.invalidtld", 18},
        {"a flag is one emoji", "\U0001F1EF\U0001F1F5", 2},
        {"a lone regional indicator", "\U0001F1EF", 2},
        {"a text-style symbol weighs as its code point", "\u00A9", 1},
        {"with the emoji selector it is an emoji", "\u00A9\uFE0F", 2},
        {"a keycap with the emoji selector", "#\uFE0F\u20E3", 2},
        {"a joiner between letters is no sequence", "a\u200Db", 3},
        {"nor after a plain digit", "1\u200D\U0001F600", 4},
        {"a text-style symbol joined to an emoji is one", "\u2764\u200D\U0001F525", 2},
        {"ideographic space and the ellipsis weigh 2", "\u3000\u2026", 4},
        {"invalid UTF-8 counts as replacement characters", std::string("a\xFF", 2), 3},
    };
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(WeightedTweetLength(c.Text), c.Expected);
    }
}

TEST(FitTweetText, CutsAtTheLastLineBreakThatFitsElseAtTheLastCharacter)
{
    const std::string line = Repeat("揺", 20); // 40
    const std::string sevenLines = "[緊急地震速報]第1報" + Repeat("\r\n" + line, 6);
    const struct
    {
        const char* Name;
        std::string Text;
        std::string Expected;
    } cases[] = {
        {"within the limit: unchanged, not even normalised", "A\u0301" + Repeat("x", 279),
         "A\u0301" + Repeat("x", 279)},
        {"at a line break, which is dropped", sevenLines + "\r\n" + Repeat("あ", 13) + "x",
         sevenLines + CutMark.data()},
        {"blank lines go with the break", sevenLines + "\r\n\r\n\r\n" + Repeat("あ", 20), sevenLines + CutMark.data()},
        {"a first line too long for any break", Repeat("x", 300) + "\nend", Repeat("x", 278) + CutMark.data()},
        {"never inside a surrogate pair", Repeat("\U0001F637", 150), Repeat("\U0001F637", 139) + CutMark.data()},
        {"never inside a joined sequence", Repeat(Family, 141), Repeat(Family, 139) + CutMark.data()},
        {"never inside a link", Repeat("x", 260) + " https://example.com/" + Repeat("p", 40),
         Repeat("x", 260) + " " + CutMark.data()},
        {"the cut text is normalised", "A\u0301" + Repeat("x", 300), "\u00C1" + Repeat("x", 277) + CutMark.data()},
        {"a break at the very start is no place to cut", "\n" + Repeat("x", 300),
         "\n" + Repeat("x", 277) + CutMark.data()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string fitted = FitTweetText(c.Text);
        EXPECT_EQ(fitted, c.Expected);
        EXPECT_LE(WeightedTweetLength(fitted), MaxWeightedTweetLength);
    }
}

TEST(FitTweetText, MeasuresTheCutTextAgain)
{
    // Cut after "example.com" or "example.co", the rest would read as a link and weigh more than it did.
    const std::string text = Repeat("x", 266) + " example.comx" + Repeat("y", 20);
    const std::string fitted = FitTweetText(text);
    EXPECT_LE(WeightedTweetLength(fitted), MaxWeightedTweetLength);
    EXPECT_EQ(fitted, Repeat("x", 266) + " example.c" + CutMark.data());
}

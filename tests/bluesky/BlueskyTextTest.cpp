#include "bluesky/LinkFacets.h"
#include "bluesky/PostText.h"

#include <gtest/gtest.h>

#include <string>

using namespace bluesky;

namespace {

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// What a facet marks in the text it was made for.
std::string Marked(const std::string& text, const TLinkFacet& facet)
{
    return text.substr(facet.ByteStart, facet.ByteEnd - facet.ByteStart);
}

TEST(BlueskyPostText, CountsWhatAReaderSeesAsOneCharacter)
{
    struct
    {
        const char* Text;
        int Graphemes;
    } const cases[] = {
        {"震度3", 3},
        {"e\u0301", 1},                                                    // a letter and its combining accent
        {"\u304B\u3099\u304B\u3099", 2},                                   // か with a combining voiced mark, twice
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1}, // a family joined by ZWJs
        {"\U0001F1EF\U0001F1F5\U0001F1EF\U0001F1F5", 2},                   // two flags of regional indicators
        {"\r\n", 1},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GraphemeCount(c.Text), c.Graphemes) << c.Text;
}

TEST(BlueskyPostText, CutsWithinBothLimitsWithoutSplittingACharacter)
{
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"; // 25 bytes
    const std::string ga = "\u304B\u3099";                                                   // 6 bytes
    struct
    {
        std::string Text;
        int MaxGraphemes;
        std::size_t MaxBytes;
        std::string Expected;
    } const cases[] = {
        {"緊急地震速報", 6, 3000, "緊急地震速報"},
        {"第1報\n福島県沖\nM5.1", 9, 3000, "第1報\n福島県沖…"},
        {"緊急地震速報\r\n福島県沖", 8, 3000, "緊急地震速報…"},
        {"緊急地震速報福島県沖", 5, 3000, "緊急地震…"},
        {Repeat(ga, 10), 5, 3000, Repeat(ga, 4) + "…"},
        // The bytes bind before the graphemes: whole families only, and room for the ellipsis.
        {Repeat(family, 200), 300, 3000, Repeat(family, 119) + "…"},
        {Repeat("震", 1001), 3000, 3000, Repeat("震", 999) + "…"},
        {"abc", 0, 3000, ""},
    };
    for (const auto& c : cases) {
        const std::string fitted = FitPostText(c.Text, c.MaxGraphemes, c.MaxBytes);
        EXPECT_EQ(fitted, c.Expected) << c.Text.substr(0, 60);
        EXPECT_LE(GraphemeCount(fitted), c.MaxGraphemes);
        EXPECT_LE(fitted.size(), c.MaxBytes);
    }
}

TEST(BlueskyLinkFacets, MarkLinksByTheirUtf8Bytes)
{
    struct
    {
        std::string Text;
        std::vector<std::string> Links;
    } const cases[] = {
        {"震源の詳細は https://www.jma.go.jp/bosai/map.html#contents=earthquake_map をご覧ください",
         {"https://www.jma.go.jp/bosai/map.html#contents=earthquake_map"}},
        {"地図：https://example.jp/m?id=1。続報：HTTP://EXAMPLE.JP/next",
         {"https://example.jp/m?id=1", "HTTP://EXAMPLE.JP/next"}},
        {"(https://example.jp/a) and https://ja.wikipedia.org/wiki/Foo_(bar).",
         {"https://example.jp/a", "https://ja.wikipedia.org/wiki/Foo_(bar)"}},
        {"https://127.0.0.1:8443/x, done", {"https://127.0.0.1:8443/x"}},
        {"xhttps://example.jp mail@https://example.jp http://localhost/ https:// https://.jp", {}},
    };
    for (const auto& c : cases) {
        const std::vector<TLinkFacet> facets = LinkFacets(c.Text);
        ASSERT_EQ(facets.size(), c.Links.size()) << c.Text;
        for (std::size_t i = 0; i < facets.size(); ++i) {
            EXPECT_EQ(facets[i].Uri, c.Links[i]);
            EXPECT_EQ(Marked(c.Text, facets[i]), c.Links[i]);
            EXPECT_EQ(facets[i].ByteStart, c.Text.find(c.Links[i]));
        }
    }
}

// The text and its facets as sent: the cut keeps a link it leaves whole, and drops one it breaks.
TEST(BlueskyPostBody, FacetsAreTheLinksOfTheTextAsSent)
{
    const std::string link = "https://www.jma.go.jp/bosai/map.html";
    const std::string head = "緊急地震速報（予報）福島県沖 ";
    struct
    {
        std::string Text;
        bool LinkKept;
    } const cases[] = {
        // 320 graphemes, the link early on: cut at 300, the link whole.
        {head + link + " " + Repeat("揺", 320 - GraphemeCount(head + link + " ")), true},
        // The link runs across the 300th grapheme: the text keeps its start, but it links nothing.
        {Repeat("揺", 280) + " " + link + " 続報", false},
        // Within the limits nothing is cut.
        {head + link, true},
    };
    for (const auto& c : cases) {
        const TPostBody body = ComposePostBody(c.Text);
        EXPECT_LE(GraphemeCount(body.Text), MaxPostGraphemes);
        EXPECT_EQ(body.Cut, GraphemeCount(c.Text) > MaxPostGraphemes);
        ASSERT_EQ(body.Facets.size(), c.LinkKept ? 1u : 0u) << body.Text;
        if (c.LinkKept) {
            EXPECT_EQ(body.Facets[0].ByteStart, head.size()); // bytes, not characters, of the Japanese before it
            EXPECT_EQ(Marked(body.Text, body.Facets[0]), link);
        }
    }
    // Bytes that are not UTF-8 are replaced before the offsets are counted, as they go out.
    const TPostBody mended = ComposePostBody("\xff " + link);
    EXPECT_EQ(mended.Text, "\uFFFD " + link);
    ASSERT_EQ(mended.Facets.size(), 1u);
    EXPECT_EQ(Marked(mended.Text, mended.Facets[0]), link);
}

} // namespace

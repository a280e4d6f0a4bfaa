// Links and weighted lengths against the service's published conformance cases (data/README.md).
// A case listed as a known exception must still fail, so that the list stays true.
#include "TweetUrls.h"
#include "wrenpost2/TweetLength.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unicode/unistr.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

using namespace wrenpost;
using nlohmann::json;

namespace {

const json& Groups()
{
    static const json groups = [] {
        std::ifstream in(WRENPOST_TEXT_CONFORMANCE);
        if (!in)
            throw std::runtime_error("cannot read " WRENPOST_TEXT_CONFORMANCE);
        return json::parse(in).at("groups");
    }();
    return groups;
}

icu::UnicodeString Unicode(const std::string& text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string Utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The links found, as text and as code point indices (the published cases count code points).
json Found(const std::string& text, bool withIndices)
{
    const icu::UnicodeString unicode = Unicode(text);
    json found = json::array();
    for (const TUrlRange& url : FindUrls(unicode)) {
        const std::string link = Utf8(unicode.tempSubStringBetween(url.Begin, url.End));
        if (withIndices)
            found.push_back(
                {{"url", link}, {"indices", {unicode.countChar32(0, url.Begin), unicode.countChar32(0, url.End)}}});
        else
            found.push_back(link);
    }
    return found;
}

// What our counting makes of one case, in the form of its expected value.
json Outcome(const std::string& group, const json& c)
{
    const std::string text = c.at("text");
    if (group == "urls")
        return Found(text, false);
    if (group == "urls_with_indices")
        return Found(text, true);
    if (group == "url_validity") {
        const std::vector<TUrlRange> urls = FindUrls(Unicode(text));
        return urls.size() == 1 && urls[0].Begin == 0 && urls[0].End == Unicode(text).length();
    }
    return WeightedTweetLength(text);
}

const char* ExpectedKey(const std::string& group)
{
    return group == "url_validity" ? "valid" : group == "weighted_length" ? "weighted_length" : "expected";
}

} // namespace

TEST(TextConformance, EveryPublishedCasePassesButTheListedExceptions)
{
    const std::vector<std::string> names = {"urls", "urls_with_indices", "url_validity", "weighted_length"};
    ASSERT_EQ(Groups().size(), names.size());
    for (const std::string& group : names) {
        const json& cases = Groups().at(group);
        ASSERT_FALSE(cases.empty()) << group;
        int passed = 0, exceptions = 0;
        for (const json& c : cases) {
            const json outcome = Outcome(group, c);
            const json& expected = c.at(ExpectedKey(group));
            const bool pass = outcome == expected;
            passed += pass ? 1 : 0;
            if (c.contains("known_exception")) {
                ++exceptions;
                EXPECT_FALSE(pass) << group << ": \"" << c.at("description").get<std::string>()
                                   << "\" passes now; drop its known_exception";
            } else {
                EXPECT_TRUE(pass) << group << ": \"" << c.at("description").get<std::string>() << "\"\n  expected "
                                  << expected.dump() << "\n  found    " << outcome.dump();
            }
        }
        std::cout << "[ conformance ] " << group << ": " << passed << " / " << cases.size() << " passed, " << exceptions
                  << " known exceptions\n";
    }
}

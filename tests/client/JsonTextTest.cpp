#include "wrenpost2/JsonText.h"

#include <gtest/gtest.h>

using wrenpost::ReadJsonText;

TEST(ReadJsonText, MembersAndDottedPaths)
{
    const std::string doc = R"({"data":{"id":"123","n":42,"big":1234567890123456789,"ok":true,"none":null},)"
                            R"("processing_info":{"state":"pending"},"s":"a\/b"})";
    struct Case
    {
        const char* Path;
        bool Present;
        const char* Text;
    };
    const Case cases[] = {
        {"data.id", true, "123"},  {"data.n", true, "42"},      {"data.big", true, "1234567890123456789"},
        {"data.ok", true, "true"}, {"data.none", false, ""},    {"processing_info.state", true, "pending"},
        {"s", true, "a/b"},        {"data.missing", false, ""}, {"s.deeper", false, ""},
        {"missing.id", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Path);
        const auto v = ReadJsonText(doc, c.Path);
        EXPECT_EQ(v.Present, c.Present);
        EXPECT_EQ(v.Text, c.Text);
    }
    EXPECT_FALSE(ReadJsonText(std::string("not json"), "a").Present);
    EXPECT_FALSE(ReadJsonText(std::string("[1]"), "a").Present);
}

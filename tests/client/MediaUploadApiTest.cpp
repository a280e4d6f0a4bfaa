// The media upload protocol a new client takes from WRENPOST_MEDIA_API.
#include "LogCapture.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

using namespace wrenpost;

TEST(MediaUploadApi, ANewClientTakesTheEnvironmentsChoiceAndRefusesUnknownValues)
{
    struct Case
    {
        std::optional<std::string> Value; // nothing: unset
        TMediaUploadApi Api;
        bool Refused;
    };
    const Case cases[] = {
        {std::nullopt, TMediaUploadApi::v1_1, false}, {"", TMediaUploadApi::v1_1, false},
        {"v1.1", TMediaUploadApi::v1_1, false},       {"v2", TMediaUploadApi::v2, false},
        {"V2", TMediaUploadApi::v1_1, true},          {"2", TMediaUploadApi::v1_1, true},
        {"v2 ", TMediaUploadApi::v1_1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value.value_or("(unset)"));
        if (c.Value)
            setenv("WRENPOST_MEDIA_API", c.Value->c_str(), 1);
        else
            unsetenv("WRENPOST_MEDIA_API");
        LogCapture log;
        const TWrenpost2 client(log.Host());
        EXPECT_EQ(client.MediaUploadApi(), c.Api);
        if (c.Refused) {
            ASSERT_EQ(log.Errors.size(), 1u);
            EXPECT_EQ(log.Errors[0], "TWrenpost2.MediaUploadApi:WRENPOST_MEDIA_API=\"" + *c.Value +
                                         "\" is not a media upload protocol: use \"v1.1\" or \"v2\"; v1.1 is used");
            EXPECT_THROW(MediaUploadApiFromEnvironment(), std::invalid_argument);
        } else {
            EXPECT_TRUE(log.Errors.empty());
            EXPECT_EQ(MediaUploadApiFromEnvironment(), c.Api);
        }
    }
    unsetenv("WRENPOST_MEDIA_API");
}

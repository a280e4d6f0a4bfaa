/*
 * Checks how FeedOptionsFromEnvironment picks the feed hosts: built-in ones by default, others
 * when three environment variables name them, and a std::runtime_error when a value is not a plain
 * host. It also checks the application name. The environment belongs to the whole process, so each
 * test has to leave the variables unset for the next.
 */
#include "quake/feed/FeedOptions.h"

#include "QStringPrinting.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace tremlark::feed {
namespace {

class FeedOptionsTest : public ::testing::Test
{
protected:
    // Runs after a failed assertion too. A new host variable has to be added to this list.
    void TearDown() override
    {
        for (const char* name : {"WRENPOST_DMDATA_API_HOST", "WRENPOST_DMDATA_WS_HOSTS", "WRENPOST_P2PQUAKE_HOST"})
            unsetenv(name);
    }
};

// The defaults are read before anything is set, so this part needs the variables to be unset when
// the test starts.
TEST_F(FeedOptionsTest, TheProvidersOwnHostsUnlessTheEnvironmentSaysOtherwise)
{
    const TFeedOptions defaults = FeedOptionsFromEnvironment();
    EXPECT_EQ(defaults.DmdataApiHost, QStringLiteral("https://api.dmdata.jp"));
    EXPECT_EQ(defaults.DmdataWsHosts, QStringList({QStringLiteral("wss://ws-tokyo.api.dmdata.jp"),
                                                   QStringLiteral("wss://ws-osaka.api.dmdata.jp")}));
    EXPECT_EQ(defaults.P2pquakeHost, QStringLiteral("https://api.p2pquake.net"));

    // The values also show the tidying: a final slash and the space after a comma are dropped, and
    // a host without a scheme gets https.
    setenv("WRENPOST_DMDATA_API_HOST", "https://127.0.0.1:4431/", 1);
    setenv("WRENPOST_DMDATA_WS_HOSTS", "wss://127.0.0.1:4432, wss://127.0.0.1:4433/", 1);
    setenv("WRENPOST_P2PQUAKE_HOST", "127.0.0.1:4434", 1);
    const TFeedOptions options = FeedOptionsFromEnvironment();
    EXPECT_EQ(options.DmdataApiHost, QStringLiteral("https://127.0.0.1:4431"));
    EXPECT_EQ(options.DmdataWsHosts,
              QStringList({QStringLiteral("wss://127.0.0.1:4432"), QStringLiteral("wss://127.0.0.1:4433")}));
    EXPECT_EQ(options.P2pquakeHost, QStringLiteral("https://127.0.0.1:4434"));
}

TEST_F(FeedOptionsTest, AnOverrideThatIsNotAHostIsRefusedByName)
{
    struct TCase
    {
        const char* Variable;
        const char* Value;
    };
    // Refused are an unencrypted scheme, a path, a list with nothing between its commas and a user
    // name before the host.
    const TCase cases[] = {
        {"WRENPOST_DMDATA_API_HOST", "http://api.example"}, // credentials never in the clear
        {"WRENPOST_DMDATA_API_HOST", "https://api.example/v2"},
        {"WRENPOST_DMDATA_WS_HOSTS", "ws://127.0.0.1:4432"},
        {"WRENPOST_DMDATA_WS_HOSTS", "wss://127.0.0.1:4432/v2/websocket"},
        {"WRENPOST_DMDATA_WS_HOSTS", " , "},
        {"WRENPOST_P2PQUAKE_HOST", "https://user@api.example"},
    };
    for (const TCase& c : cases) {
        setenv(c.Variable, c.Value, 1);
        try {
            FeedOptionsFromEnvironment();
            ADD_FAILURE() << c.Variable << "=" << c.Value << " was taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.Variable), std::string::npos) << e.what();
        }
        // A bad value left behind could make the next case throw under the wrong variable's name.
        unsetenv(c.Variable);
    }
}

} // namespace
} // namespace tremlark::feed

namespace tremlark::feed {
namespace {

// The prefix takes 9 bytes, which leaves 15 of the 24 for the machine. UTF-8 and UTF-16 lengths
// are equal only for pure ASCII.
TEST_F(FeedOptionsTest, TheApplicationNameNamesTheMachineWithinTheServicesLimit)
{
    const QString name = FeedOptionsFromEnvironment().AppName;
    EXPECT_EQ(name, MachineAppName());
    EXPECT_TRUE(name.startsWith(QStringLiteral("Tremlark@"))) << name.toStdString();
    EXPECT_LE(name.toUtf8().size(), 24);
    EXPECT_EQ(name.toUtf8().size(), name.size()) << "ASCII only";
}

} // namespace
} // namespace tremlark::feed

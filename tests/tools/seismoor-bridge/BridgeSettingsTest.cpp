// The bridge's settings file and the engine's address in it.
#include "BridgeSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace seismoorbridge;

namespace {

TEST(BridgeSettingsTest, TheEngineIsTakenFromTheLinkSection)
{
    // One text covers several rules: a byte order mark and a comment line are passed over, Engine
    // in another section does not count, section and key match in any case, and blanks around the
    // key and the value are dropped.
    const TBridgeSettings settings = ParseBridgeSettings("\xEF\xBB\xBF; the engine in WSL\r\n"
                                                         "[Other]\r\nEngine=10.0.0.1:1\r\n"
                                                         "[link]\r\n  engine = 192.168.1.20:5000  \r\n");
    EXPECT_EQ(settings.Engine.Host, "192.168.1.20");
    EXPECT_EQ(settings.Engine.Port, 5000);
    EXPECT_EQ(settings.Engine.Text(), "192.168.1.20:5000");
}

// A missing file is no error: it gives the same address as a file whose Link section has no
// Engine.
TEST(BridgeSettingsTest, WithoutFileOrKeyTheDefaultIsTheLoopback)
{
    const TBridgeSettings none = LoadBridgeSettings(std::filesystem::temp_directory_path() / "no-such-bridge.ini");
    EXPECT_EQ(none.Engine.Text(), "127.0.0.1:47610");
    EXPECT_EQ(ParseBridgeSettings("[Link]\nOther=1\n").Engine.Text(), "127.0.0.1:47610");
}

TEST(BridgeSettingsTest, AddressesOfEveryShape)
{
    struct TCase
    {
        const char* Text;
        const char* Host; // nullptr: refused
        unsigned Port;
    };
    // Ports run from 1 to 65535, so 0 and 65536 are the nearest refused values. An IPv6 host needs
    // brackets, because in ::1:47610 the port cannot be told from the address.
    const TCase cases[] = {
        {"127.0.0.1:47610", "127.0.0.1", 47610},
        {"engine.example:1", "engine.example", 1},
        {"[::1]:65535", "::1", 65535},
        {"[fe80::1]:80", "fe80::1", 80},
        {"127.0.0.1", nullptr, 0},
        {"127.0.0.1:", nullptr, 0},
        {":47610", nullptr, 0},
        {"127.0.0.1:0", nullptr, 0},
        {"127.0.0.1:65536", nullptr, 0},
        {"127.0.0.1:47610x", nullptr, 0},
        {"127.0.0.1:-1", nullptr, 0},
        {"::1:47610", nullptr, 0},
        {"[::1]47610", nullptr, 0},
        {"a b:1", nullptr, 0},
        {"", nullptr, 0},
    };
    for (const TCase& c : cases) {
        const auto address = ParseEngineAddress(c.Text);
        if (!c.Host) {
            EXPECT_FALSE(address) << c.Text;
            continue;
        }
        // This has to stop the test, since the next lines look into the address.
        ASSERT_TRUE(address) << c.Text;
        EXPECT_EQ(address->Host, c.Host);
        EXPECT_EQ(address->Port, c.Port);
    }
    // Text puts the brackets back around an IPv6 host, so what it writes can be parsed again.
    EXPECT_EQ(ParseEngineAddress("[::1]:47610")->Text(), "[::1]:47610");
}

TEST(BridgeSettingsTest, AWrongEngineIsRefusedWithItsLine)
{
    try {
        ParseBridgeSettings("[Link]\nEngine=localhost\n");
        // Reached only when nothing was thrown. The exception is caught by hand because its
        // message is checked too.
        FAIL() << "taken";
    } catch (const EBridgeSettingsError& e) {
        EXPECT_NE(std::string(e.what()).find("Engine=localhost is not HOST:PORT"), std::string::npos) << e.what();
    }
}

} // namespace

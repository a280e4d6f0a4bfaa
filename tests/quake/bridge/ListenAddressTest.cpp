// "[Bridge] Listen": the addresses and ports the listener takes, and what it refuses.
#include "quake/bridge/ListenAddress.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace tremlark::bridge;

namespace {

// Port counts only for accepted rows; a refused row leaves it at 0 and the test returns before
// comparing it.
struct TCase
{
    const char* Text;
    const char* Address; // nullptr: refused
    quint16 Port = 0;
};

// GoogleTest prints a failing row with this; the quotes make outer blanks and the empty text
// visible.
std::ostream& operator<<(std::ostream& out, const TCase& c)
{
    return out << '"' << c.Text << '"';
}

class ListenAddressTest : public ::testing::TestWithParam<TCase>
{
};

TEST_P(ListenAddressTest, ReadsAnAddressAndAPortOrNothing)
{
    const TCase& c = GetParam();
    const auto read = ReadListenAddress(QString::fromUtf8(c.Text));
    // The message is evaluated only when the expectation fails, which means read holds a value and
    // may be dereferenced.
    if (!c.Address) {
        EXPECT_FALSE(read) << read->Address.toString().toStdString();
        return;
    }
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Address, QHostAddress(QString::fromLatin1(c.Address)));
    EXPECT_EQ(read->Port, c.Port);
}

// Blanks around the whole text are dropped, but one before the port refuses it. Port 0 and 65535
// pass, 65536 does not. A v6 address needs brackets, and a v4 address may not have them.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenAddressTest,
    ::testing::Values(TCase{"127.0.0.1:47610", "127.0.0.1", 47610}, TCase{" 127.0.0.1:47610\r\n", "127.0.0.1", 47610},
                      TCase{"0.0.0.0:1", "0.0.0.0", 1}, TCase{"[::1]:47610", "::1", 47610},
                      TCase{"[::]:65535", "::", 65535}, TCase{"127.0.0.1:0", "127.0.0.1", 0},
                      // A name is never looked up: the listener binds to addresses.
                      TCase{"localhost:47610", nullptr}, TCase{"127.0.0.1", nullptr}, TCase{"127.0.0.1:", nullptr},
                      TCase{":47610", nullptr}, TCase{"127.0.0.1:65536", nullptr}, TCase{"127.0.0.1:+80", nullptr},
                      TCase{"127.0.0.1: 80", nullptr}, TCase{"127.0.0.1:0x50", nullptr}, TCase{"::1:47610", nullptr},
                      TCase{"[127.0.0.1]:47610", nullptr}, TCase{"[fe80::1%eth0]:47610", nullptr},
                      TCase{"256.0.0.1:80", nullptr}, TCase{"", nullptr}));

// Brackets keep the port apart: "::1:5" would itself read as a v6 address, "[::1]:5" cannot.
TEST(AddressText, NamesV4PeersOfADualStackSocketAsV4AndBracketsV6)
{
    EXPECT_EQ(AddressText(QHostAddress(QStringLiteral("127.0.0.1")), 47610), QStringLiteral("127.0.0.1:47610"));
    EXPECT_EQ(AddressText(QHostAddress(QStringLiteral("::ffff:192.0.2.7")), 5), QStringLiteral("192.0.2.7:5"));
    EXPECT_EQ(AddressText(QHostAddress(QStringLiteral("::1")), 5), QStringLiteral("[::1]:5"));
}

} // namespace

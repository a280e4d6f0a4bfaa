// Start, certificates, ports and clean-up.
#include "CurlFetch.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

using emulatortest::Fetch;
using emulatortest::FetchRequest;

namespace {

// A file that cannot be opened gives empty text and no error, so a caller's check of the contents
// fails instead.
std::string ReadText(const std::string& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(EmulatorLifecycleTest, StartsOnAFreePortWithItsOwnAuthority)
{
    emulator::TEmulator server;
    const int port = server.Start();
    ASSERT_GT(port, 0);
    EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(ReadText(server.CaFile()).rfind("-----BEGIN CERTIFICATE-----", 0), 0u);

    // Verification stays on: both names on the certificate are accepted with only this authority.
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        FetchRequest request;
        request.Url = "https://" + host + ":" + std::to_string(port) + "/x";
        // No response is set for this path, so the 404 is the server's own answer and shows that
        // the handshake and the exchange both completed.
        const auto reply = Fetch(request, server.CaFile());
        EXPECT_EQ(reply.Code, CURLE_OK);
        EXPECT_EQ(reply.Status, 404);
    }
}

TEST(EmulatorLifecycleTest, ClientTrustingAnotherAuthorityIsRefused)
{
    emulator::TEmulator first;
    emulator::TEmulator second;
    first.Start();
    second.Start();
    FetchRequest request;
    request.Url = first.BaseUrl() + "/x";
    // The client gives up during the handshake, before it sends any HTTP, which is why the first
    // server has nothing recorded.
    EXPECT_EQ(Fetch(request, second.CaFile()).Code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(first.Requests().empty());
}

TEST(EmulatorLifecycleTest, BusyPortMakesStartThrow)
{
    emulator::TEmulator first;
    const int port = first.Start();
    emulator::TEmulator second;
    // The two throws differ in cause: here another server holds the port, while below the same
    // object is started twice.
    EXPECT_THROW(second.Start(port), std::runtime_error);
    EXPECT_THROW(first.Start(), std::runtime_error); // already running
}

TEST(EmulatorLifecycleTest, StopsAndStartsAgainThenRemovesItsFolder)
{
    // Declared outside the block so that the path outlives the server, whose destructor is what
    // removes the folder.
    std::filesystem::path folder;
    {
        emulator::TEmulator server;
        server.Start();
        server.Stop();
        server.Stop(); // a second stop is harmless
        const int port = server.Start();
        FetchRequest request;
        request.Url = server.BaseUrl() + "/again";
        // The address and CA file are asked for again after the second Start, since the port may
        // have changed.
        EXPECT_EQ(Fetch(request, server.CaFile()).Status, 404);
        EXPECT_EQ(server.BaseUrl(), "https://127.0.0.1:" + std::to_string(port));
        folder = std::filesystem::path(server.CaFile()).parent_path();
        // Without this check, a wrong path would also pass the test for absence after the block.
        ASSERT_TRUE(std::filesystem::exists(folder));
    }
    EXPECT_FALSE(std::filesystem::exists(folder));
}

} // namespace

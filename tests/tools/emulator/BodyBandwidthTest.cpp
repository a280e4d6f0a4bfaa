// Request bodies are read no faster than the configured bandwidth (a lower bound only).
#include "CurlFetch.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// With the rate set equal to the size, 1,048,576 bytes at 1,048,576 bytes per second should take
// about one second.
TEST(BodyBandwidthTest, ALimitedBodyTakesAtLeastItsSizeOverTheRate)
{
    constexpr std::size_t Size = 1 << 20;
    emulator::TEmulator server;
    server.Start();
    server.SetResponse("/sink", {});
    server.SetBodyBandwidth(Size); // one second's worth

    emulatortest::FetchRequest request;
    request.Method = "POST";
    request.Url = server.BaseUrl() + "/sink";
    // A name with no value makes curl leave that header out, so no wait for an interim answer adds
    // time unrelated to the rate.
    request.Headers = {"Expect:"};
    request.Body = std::string(Size, 'x');
    const auto start = std::chrono::steady_clock::now();
    const emulatortest::FetchReply reply = emulatortest::Fetch(request, server.CaFile());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(reply.Status, 200);
    // The margin of 0.1 second allows for coarse pacing and timing.
    EXPECT_GE(took.count(), 0.9);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].Body, request.Body);
}

} // namespace

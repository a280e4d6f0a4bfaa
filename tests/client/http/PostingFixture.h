#pragma once

// A client holding both credential sets, authorised through its own flows against the emulator,
// and what posting tests need around it.
#include "EmulatorFixture.h"
#include "LogCapture.h"
#include "TempFolder.h"
#include "wrenpost2/Clock.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <gtest/gtest.h>

#include <openssl/sha.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace wrenpost;

inline std::string Sha256Hex(const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char Hex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        hex += Hex[b >> 4];
        hex += Hex[b & 15];
    }
    return hex;
}

// A file of the given size whose bytes differ along its length, so misplaced segments show.
inline std::string WriteMedia(const std::filesystem::path& path, std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(path, std::ios::binary) << bytes;
    return bytes;
}

// Waits for one result callback; records the thread it ran on and what came after it.
struct ResultProbe
{
    std::mutex Lock;
    std::condition_variable Changed;
    std::vector<std::string> Events;
    std::optional<std::string> Result;
    std::thread::id Thread;

    TResultEvent Event()
    {
        return MakeResultEvent([this](const std::string& text, bool authStateChanged) {
            std::lock_guard guard(Lock);
            Result = text;
            Thread = std::this_thread::get_id();
            Events.push_back(authStateChanged ? "result true" : "result false");
        });
    }
};

inline bool WaitForWorkers(const TWrenpost2& client)
{
    for (int i = 0; i < 3000 && client.WorkersRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !client.WorkersRunning();
}

class AuthorizedClientSuite : public ServiceEmulatorSuite
{
protected:
    void SetUp() override
    {
        ServiceEmulatorSuite::SetUp();
        emulator::TOAuthSettings oauth;
        oauth.RedirectUri = Url("/home");
        Server->EnableOAuth(oauth);
        Server->EnableApi({});
        Answer("/home", {200, {}, "welcome"});
        Authorize(Client, oauth);
    }
    void TearDown() override
    {
        ClockSources() = {};
        Server->SetBodyBandwidth(0);
        ServiceEmulatorSuite::TearDown();
    }

    static void Authorize(TWrenpost2& client, const emulator::TOAuthSettings& app)
    {
        ASSERT_TRUE(testsupport::AuthorizeBoth(client, *Server, app));
    }

    std::vector<std::string> UploadAuthorizations() const
    {
        std::vector<std::string> values;
        for (const auto& r : RequestsTo("/1.1/media/upload.json"))
            if (r.Method == "POST")
                values.push_back(HeaderValues(r, "Authorization").at(0));
        return values;
    }

    // Posts and waits for the worker; the probe holds what the callback got.
    void Post(const std::string& text, const std::string& file, bool animatedGif, ResultProbe& probe)
    {
        Client.PostTweet(text, file, animatedGif, probe.Event());
        ASSERT_TRUE(WaitForWorkers(Client));
    }

    LogCapture Log;
    TWrenpost2 Client{Log.Host()};
    testsupport::TempFolder Folder;
};

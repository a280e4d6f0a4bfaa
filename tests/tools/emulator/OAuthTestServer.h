/*
 * Gives each test a running emulator with OAuth switched on, plus a way to send it requests and
 * signing values that match it. SetUp starts the server and then enables OAuth; Send and Signing
 * both build their URLs from that server, and Signing takes its keys from Settings, so a signature
 * agrees with what was last enabled. FormPairs splits form-encoded text so that single values can
 * be compared.
 */
#pragma once

#include "CurlFetch.h"
#include "OAuthTestSigner.h"
#include "emulator/Emulator.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace emulatortest {

// An emulator with OAuth enabled for a test application, driven with plain libcurl exchanges.
class OAuthServerTest : public ::testing::Test
{
protected:
    // The space, slash, plus, ampersand and colon in these values change under percent-encoding,
    // so a client or server that skips the encoding gets a different signature or credential.
    static emulator::TOAuthSettings TestSettings()
    {
        emulator::TOAuthSettings settings;
        settings.ConsumerKey = "consumer key/1";
        settings.ConsumerSecret = "consumer+secret&1";
        settings.ClientId = "client-id-1";
        settings.ClientSecret = "client secret:1";
        settings.RedirectUri = "https://app.example/callback";
        settings.User.Id = "42";
        settings.User.ScreenName = "tester";
        return settings;
    }

    void SetUp() override
    {
        Server.Start();
        Server.EnableOAuth(Settings);
    }

    // Replaces the settings on the running server, without a second Start. Settings is updated
    // too, because Signing reads its keys from there.
    void Restart(const emulator::TOAuthSettings& settings)
    {
        Settings = settings;
        Server.EnableOAuth(Settings);
    }

    FetchReply Send(const std::string& method, const std::string& pathAndQuery, std::vector<std::string> headers = {},
                    const std::string& body = {})
    {
        FetchRequest request;
        request.Method = method;
        request.Url = Server.BaseUrl() + pathAndQuery;
        request.Headers = std::move(headers);
        request.Body = body;
        FetchReply reply = Fetch(request, Server.CaFile());
        // A failed transfer is recorded but does not stop the test; the HTTP status is left to the
        // caller.
        EXPECT_EQ(reply.Code, CURLE_OK);
        return reply;
    }

    // Signing values of a correct client for a path of this server.
    OAuth1Signing Signing(const std::string& path) const
    {
        OAuth1Signing signing;
        signing.Url = Server.BaseUrl() + path;
        signing.ConsumerKey = Settings.ConsumerKey;
        signing.ConsumerSecret = Settings.ConsumerSecret;
        return signing;
    }

    emulator::TOAuthSettings Settings = TestSettings();
    emulator::TEmulator Server;
};

// "a=1&b=2" into a map, values as written.
inline std::map<std::string, std::string> FormPairs(const std::string& text)
{
    std::map<std::string, std::string> pairs;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        // Only the first '=' splits, a piece without one gets an empty value, and a repeated name
        // keeps its last value: "a=1&b&a=2" gives a as "2" and b as "".
        pairs[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
        start = end + 1;
    }
    return pairs;
}

} // namespace emulatortest

#pragma once

#include "EmulatorAuthorization.h"
#include "EmulatorHosts.h"
#include "emulator/Emulator.h"
#include "wrenpost2/HttpClient.h"

#include <gtest/gtest.h>

#include <strings.h>

// One emulator for a whole test suite, trusted through WRENPOST_CA_FILE and standing in for all
// three service hosts.
class EmulatorSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        Server = new emulator::TEmulator;
        Server->Start(0);
        testsupport::UseEmulatorHosts(*Server);
    }
    static void TearDownTestSuite()
    {
        testsupport::ForgetEmulatorHosts();
        delete Server;
        Server = nullptr;
    }
    void SetUp() override
    {
        Server->ClearRequests();
        Server->ClearResponses();
        Server->ClearFaults();
        wrenpost::HttpTimeouts() = wrenpost::THttpTimeouts{};
    }
    void TearDown() override { wrenpost::HttpTimeouts() = wrenpost::THttpTimeouts{}; }

    static std::string Url(const std::string& path) { return Server->BaseUrl() + path; }
    static void Answer(const std::string& path, emulator::TCannedResponse r)
    {
        Server->SetResponse(path, std::move(r));
    }
    static std::vector<emulator::TRecordedRequest> RequestsTo(const std::string& path)
    {
        std::vector<emulator::TRecordedRequest> found;
        for (auto& r : Server->Requests())
            if (r.Path == path)
                found.push_back(std::move(r));
        return found;
    }
    static std::vector<std::string> HeaderValues(const emulator::TRecordedRequest& r, const char* name)
    {
        std::vector<std::string> values;
        for (const auto& [n, v] : r.Headers)
            if (strcasecmp(n.c_str(), name) == 0)
                values.push_back(v);
        return values;
    }

    static std::string PinOnPage(const std::string& url) { return testsupport::PinOnPage(Server->BaseUrl(), url); }
    static std::string RedirectedUrl(const std::string& authorizeUrl)
    {
        return testsupport::RedirectedUrl(*Server, authorizeUrl);
    }

    static inline emulator::TEmulator* Server = nullptr;
};

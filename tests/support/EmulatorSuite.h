#pragma once

#include "emulator/Emulator.h"
#include "wrenhttp/HttpClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <strings.h>

// One emulator for a whole test suite, trusted through WRENPOST_CA_FILE. Subclasses that want it
// set up otherwise start their own in SetUpTestSuite.
class EmulatorSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartServer(new emulator::TEmulator); }
    static void TearDownTestSuite()
    {
        unsetenv("WRENPOST_CA_FILE");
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

    static void StartServer(emulator::TEmulator* server)
    {
        Server = server;
        Server->Start(0);
        setenv("WRENPOST_CA_FILE", Server->CaFile().c_str(), 1);
    }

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

    static inline emulator::TEmulator* Server = nullptr;
};

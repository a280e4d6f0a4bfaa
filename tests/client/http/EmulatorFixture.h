#pragma once

#include "EmulatorAuthorization.h"
#include "EmulatorHosts.h"
#include "EmulatorSuite.h"
#include "wrenpost2/HttpClient.h"

// The shared emulator standing in for all three service hosts, with the sign-in page helpers.
class ServiceEmulatorSuite : public EmulatorSuite
{
protected:
    static void SetUpTestSuite()
    {
        StartServer(new emulator::TEmulator);
        testsupport::UseEmulatorHosts(*Server);
    }
    static void TearDownTestSuite()
    {
        testsupport::ForgetEmulatorHosts();
        EmulatorSuite::TearDownTestSuite();
    }

    static std::string PinOnPage(const std::string& url) { return testsupport::PinOnPage(Server->BaseUrl(), url); }
    static std::string RedirectedUrl(const std::string& authorizeUrl)
    {
        return testsupport::RedirectedUrl(*Server, authorizeUrl);
    }
};

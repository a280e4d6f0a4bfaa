/*
 * SetUp starts an emulator with default settings for each test. A test that needs others calls
 * Start again before it connects, because that replaces the running emulator.
 */
#pragma once

// A fresh emulator for each test, trusted by the HTTP layer through WRENPOST_CA_FILE.

#include "FeedEmulatorTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

class FeedEmulatorTest : public ::testing::Test
{
protected:
    void SetUp() override { Start({}); }
    void TearDown() override
    {
        Emulator.reset();
        unsetenv("WRENPOST_CA_FILE");
    }

    void Start(feedemulator::TFeedEmulatorSettings settings)
    {
        feedemutest::EnsureApplication();
        // Ends the old emulator before building the next, so the two never run side by side.
        Emulator.reset();
        Emulator = std::make_unique<feedemulator::TFeedEmulator>(std::move(settings));
        setenv("WRENPOST_CA_FILE", Emulator->CaFile().c_str(), 1);
    }

    std::string Api(const std::string& path) const { return Emulator->DmdataApiHost() + path; }
    std::string P2p(const std::string& path) const { return Emulator->P2pquakeHost() + path; }

    std::unique_ptr<feedemulator::TFeedEmulator> Emulator;
};

#pragma once

// The whole engine over the networks' emulator, fed through a shared list of the test's own.

#include "NetworkFixture.h"
#include "ShmTestSupport.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/link/PeerMessages.h"

#include <unistd.h>

#include <atomic>
#include <memory>

namespace tremlark::nettest {

class EngineFixture : public NetworkFixture
{
protected:
    // A shared block of the test's own, never the receiver's.
    static QString BlockName()
    {
        static std::atomic<int> next{0};
        return QStringLiteral("tremengine-test-%1-%2").arg(getpid()).arg(next++);
    }

    void TearDown() override
    {
        FEngine.reset();
        NetworkFixture::TearDown();
    }

    // withX: X stays on as the settings have it; otherwise it is switched off before the others.
    void StartEngine(bool withX = true)
    {
        auto list = std::make_unique<shmtest::NamedList>(true, BlockName());
        FList = list.get();
        ASSERT_TRUE(FList->Enabled());
        FEngine = std::make_unique<TTremlarkEngine>(std::move(list), true);
        FEngine->Start();
        if (!withX) {
            FEngine->PostSettings().XEnabled = false;
            FEngine->ApplyDestinations();
        }
        FEngine->SetMisskey(MisskeySettings(), MisskeyToken);
        FEngine->SetBluesky(BlueskySettings(), BlueskyPassword());
    }
    // As the receiver hands a record over: on its list, then its data message.
    void Take(const QString& record)
    {
        ASSERT_TRUE(FList->Add(record));
        FEngine->HandlePeerMessage({peer_message::Data, 0, 0});
    }

    shmtest::NamedList* FList = nullptr;
    std::unique_ptr<TTremlarkEngine> FEngine;
};

} // namespace tremlark::nettest

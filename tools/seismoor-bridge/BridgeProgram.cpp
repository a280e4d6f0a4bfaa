/*
 * Runs the bridge from start to exit code, and stores its key on request. RunBridge takes the
 * single-instance lock, loads key and settings, and then joins three parts through one queue: the
 * listener hands messages to the forwarder, the forwarder fills the queue, and the engine link
 * empties it on its own thread. The main thread just waits for g_end. Shutdown goes from the
 * source to the sink: first the listener and forwarder, then a limited wait for the queue, then
 * the link.
 */
#include "BridgeProgram.h"

#include "BridgeKeyFile.h"
#include "BridgeLog.h"
#include "BridgeSettings.h"
#include "EngineLink.h"
#include "ForwardQueue.h"
#include "ListMark.h"
#include "PathText.h"
#include "ReceiverForwarder.h"
#include "platform/InstanceLock.h"
#include "platform/PeerListener.h"
#include "quake/link/ProgramNames.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>

namespace seismoorbridge {
namespace {

const std::string Place = "SeismoorBridge.Main";
// After the receiver's close, the engine has this long to acknowledge what is queued.
constexpr std::chrono::seconds Drain(5);

HANDLE g_end = nullptr; // set by the receiver's close and by Ctrl+C

// The system calls this on a thread of its own, so it does no more than signal RunBridge. TRUE
// marks Ctrl+C as handled; otherwise the default handler would end the process before the queue is
// drained.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    SetEvent(g_end);
    return TRUE;
}

// The first id of this run: the time in milliseconds times 1000, so that the ids of a bridge
// started again are above the ones its earlier run sent.
std::uint64_t FirstId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // A start at 1,700,000,000,000 ms begins at id 1,700,000,000,000,000. The order between runs
    // holds while the clock is not set back and a run uses fewer than 1000 ids per millisecond of
    // its life.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) * 1000;
}

std::string Messages(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " message" : " messages");
}

} // namespace

std::filesystem::path ProgramFolder()
{
    std::wstring own(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
        // A cut-off path returns the full buffer size, so just a smaller length proves that the
        // path is whole. Otherwise the buffer doubles, from 260 to 520 characters and so on.
        if (length < own.size()) {
            own.resize(length);
            break;
        }
        own.resize(own.size() * 2);
    }
    return std::filesystem::path(own).parent_path();
}

int StoreKey(const std::filesystem::path& appDir, std::istream& input)
{
    const std::string typed((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const std::filesystem::path file = appDir / KeyFileName;
    try {
        StoreBridgeKey(file, typed);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seismoor-bridge: %s\n", e.what());
        return exit_code::Usage;
    }
    std::printf("seismoor-bridge: the key is stored, protected for this user, in %s\n", PathText(file).c_str());
    return exit_code::Done;
}

int RunBridge(const std::filesystem::path& appDir)
{
    // Taken before anything is written: a second start leaves the first one's log alone.
    std::unique_ptr<platform::TInstanceLock> lock;
    try {
        // An exception means the mutex could not be taken at all, a null lock that another program
        // holds it. The lock lives until this function returns, so a second start is refused
        // during the drain too.
        lock = platform::TInstanceLock::Acquire(tremlark::InstanceLockSettings(), false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seismoor-bridge: cannot take the single-instance mutex: %s\n", e.what());
        return exit_code::Failed;
    }
    if (!lock) {
        std::fprintf(stderr, "seismoor-bridge: Tremlark or another seismoor-bridge already runs on this desktop; "
                             "this one ends\n");
        return exit_code::AlreadyRuns;
    }

    TBridgeLog log(appDir / LogFileName);
    std::string key;
    TBridgeSettings settings;
    try {
        key = LoadBridgeKey(appDir / KeyFileName);
        settings = LoadBridgeSettings(appDir / SettingsFileName);
    } catch (const std::exception& e) {
        log.Error(Place, e.what());
        return exit_code::Usage;
    }

    // Manual reset: a close that comes before the wait below begins is not lost. It is made before
    // the forwarder, whose callback sets it.
    g_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_end) {
        log.Error(Place, "cannot make an event");
        return exit_code::Failed;
    }
    TForwardQueue queue(FirstId());
    try {
        const std::filesystem::path markFile = appDir / MarkFileName;
        // Runs on the link's thread. A failed save is logged here, because an exception let out
        // would reach the link's Run and cost the connection.
        TEngineLink link(settings.Engine, key, queue, log, [&log, markFile](const TListMark& mark) {
            try {
                SaveListMark(markFile, mark);
            } catch (const std::exception& e) {
                log.Error("SeismoorBridge.ListMark", e.what());
            }
        });
        {
            // The inner block ends listener and forwarder while the link still lives to send the
            // rest. The listener is declared last, and so destroyed first, because it calls the
            // forwarder.
            TReceiverForwarder forwarder(appDir, tremlark::SharedBlockName(), queue, log, [] { SetEvent(g_end); });
            // Done before the listener exists, so that no message reaches the forwarder ahead of
            // the mark.
            if (const std::optional<TListMark> mark = LoadListMark(markFile))
                forwarder.ResumeAfter(*mark);
            const platform::TPeerListener listener(
                tremlark::PeerChannel(), [&forwarder](const platform::TPeerMessage& m) { forwarder.Take(m); },
                [&log](const std::string& reason) { log.Error("SeismoorBridge.Window", reason); });
            SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
            log.Info(Place, "listening as " + std::string(tremlark::MainFormTitle) + ", forwarding to the engine at " +
                                settings.Engine.Text());
            WaitForSingleObject(g_end, INFINITE);
        }
        // The window is gone, so nothing more is queued.
        if (!queue.WaitUntilEmpty(Drain))
            log.Error(Place, "ending with " + Messages(queue.Size()) + " the engine has not acknowledged");
    } catch (const std::exception& e) {
        log.Error(Place, e.what());
        return exit_code::Failed;
    }
    // By now the listener is gone and the link's thread has been joined, so nothing can add to the
    // count.
    const TDropped dropped = queue.TakeDropped();
    if (dropped.Messages > 0)
        log.Error(Place, "dropped the " + std::to_string(dropped.Messages) +
                             " oldest messages while the engine did not take them (at most " +
                             std::to_string(TForwardQueue::MaxMessages) + " are kept)");
    log.Info(Place, "ended");
    return exit_code::Done;
}

} // namespace seismoorbridge

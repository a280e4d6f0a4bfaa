// The other process in the Win32 tests: holds the instance lock, writes the shared list, or
// plays the receiver sending peer messages. Answers through its exit code (HelperProtocol.h).
#include "HelperProtocol.h"
#include "PeerSample.h"
#include "SharedListSample.h"
#include "platform/InstanceLock.h"
#include "platform/PeerListener.h"
#include "platform/PeerMessageSender.h"
#include "platform/SharedMemory.h"
#include "quake/link/MMFileLayout.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <windows.h>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Limits each wait, so a helper whose test has died ends by itself in the end.
constexpr DWORD Patience = 30000;

// Opens the event and never creates it, so a wrong name is an error at once instead of a wait for
// something nobody sets. The caller closes the handle.
HANDLE OpenTestEvent(const std::string& name)
{
    const std::wstring wide(name.begin(), name.end());
    // SetEvent needs the right to modify, and waiting needs the right to synchronize.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, wide.c_str());
    if (!event)
        throw std::runtime_error("no event " + name);
    return event;
}

// Tells the test it is ready, then waits until the test lets it go.
void ReadyThenWait(const std::string& ready, const std::string& release)
{
    // Both events are opened before either is used, so a missing release event fails the helper
    // before the test is told that it is ready.
    HANDLE readyEvent = OpenTestEvent(ready);
    HANDLE releaseEvent = OpenTestEvent(release);
    SetEvent(readyEvent);
    WaitForSingleObject(releaseEvent, Patience);
    CloseHandle(readyEvent);
    CloseHandle(releaseEvent);
}

unsigned long HoldLock(const std::string& name, bool admitAnother, const std::string& ready, const std::string& release)
{
    // The lock lives as long as this variable, so it is held through the whole wait and dropped on
    // return. When refused, the ready event stays unset and the test sees the process end instead.
    const auto lock = platform::TInstanceLock::Acquire({name, tremlark::RunDirPrefix}, admitAnother);
    if (!lock)
        return helper::Refused;
    ReadyThenWait(ready, release);
    return helper::Done;
}

unsigned long TryLock(const std::string& name)
{
    // The lock is a temporary: it is taken, tested and dropped within this statement, so a
    // successful try holds nothing afterwards.
    return platform::TInstanceLock::Acquire({name, tremlark::RunDirPrefix}, false) ? helper::Done : helper::Refused;
}

// The writing side of the list, on the layout code the program's list uses.
unsigned long WriteList(const std::string& name, const std::string& ready, const std::string& release)
{
    // Block and view both last until the function returns, which keeps the mapping alive while the
    // test reads it.
    const auto block = platform::TSharedMemory::CreateForWriting(name, tremlark::MMFileSize);
    const auto view = block.MapView(tremlark::MMFileSize, platform::TViewAccess::Write);
    // Covers a block that could not be made as well, since that gives no view either.
    if (!view)
        return helper::Failed;
    const std::span<std::byte> bytes(view.Data(), view.Size());
    // The empty table goes into the block first, and `fat` is then passed to each append. The
    // first text lands at 260 and takes 20 bytes, so the last one lands at 280.
    tremlark::TMMF_FAT fat = tremlark::mmf_layout::EmptyFat();
    tremlark::mmf_layout::WriteFat(fat, bytes);
    for (const std::u16string_view text : sharedlist::SampleTexts)
        tremlark::mmf_layout::AppendText(fat, text, bytes);
    // Signalled only after the last append, so the test never reads a half-written block.
    ReadyThenWait(ready, release);
    return helper::Done;
}

HWND FindListener()
{
    return FindWindowW(L"TMainForm", L"TremlarkForSeismoor");
}

// Every sample first through SendMessage, found by hand, then through the sender, which posts.
unsigned long SendPeerMessages()
{
    const HWND window = FindListener();
    if (!window)
        return helper::Refused;
    // Each call returns only after the window has handled the message, so all seven are through
    // before the first posted one and the order stays fixed.
    for (const peersample::TSample& sample : peersample::Messages) {
        SetLastError(0);
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(window, sample.Msg, static_cast<WPARAM>(sample.WParam),
                                 static_cast<LPARAM>(sample.LParam), SMTO_NORMAL, Patience, &result))
            return helper::Failed;
    }
    platform::TPeerMessageSender sender(tremlark::PeerChannel());
    for (const peersample::TSample& sample : peersample::Messages)
        sender.Send(sample.Msg, sample.WParam, sample.LParam);
    return helper::Done;
}

// What a stranger on the desktop might do to the window, then one data message.
unsigned long SendCloseAndQuit()
{
    // Without a window the answer is Refused, which the test can tell from a send that failed.
    const HWND window = FindListener();
    if (!window)
        return helper::Refused;
    DWORD_PTR result = 0;
    // WM_CLOSE goes both ways, straight to the window and through its queue. WM_QUIT is only
    // posted, as it acts on the message loop that takes it from the queue.
    if (!SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, Patience, &result) ||
        !PostMessageW(window, WM_CLOSE, 0, 0) || !PostMessageW(window, WM_QUIT, 0, 0))
        return helper::Failed;
    // Sent last, so its arrival shows that the listener got past the messages before it.
    platform::TPeerMessageSender(tremlark::PeerChannel()).Send(tremlark::peer_message::Data, 1, 2);
    return helper::Done;
}

unsigned long Listen()
{
    try {
        // Only the making of the listener counts; it goes again as the function returns. A
        // runtime_error here means refused, while other exceptions reach main and become Failed.
        platform::TPeerListener listener(tremlark::PeerChannel(), nullptr, nullptr);
        return helper::Done;
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return helper::Refused;
    }
}

// Each role is matched together with its exact number of arguments, so every index used below is
// in range. No arguments give an empty role, which falls through to Usage.
unsigned long Run(const std::vector<std::string>& args)
{
    const std::string role = args.empty() ? std::string() : args[0];
    // Any third argument other than "admit-another" means that the lock is not shared; the tests
    // pass "alone".
    if (role == "hold-lock" && args.size() == 5)
        return HoldLock(args[1], args[2] == "admit-another", args[3], args[4]);
    if (role == "try-lock" && args.size() == 2)
        return TryLock(args[1]);
    if (role == "write-list" && args.size() == 4)
        return WriteList(args[1], args[2], args[3]);
    if (role == "send-peer-messages" && args.size() == 1)
        return SendPeerMessages();
    if (role == "send-close-and-quit" && args.size() == 1)
        return SendCloseAndQuit();
    if (role == "listen" && args.size() == 1)
        return Listen();
    std::fprintf(stderr, "unknown helper role\n");
    return helper::Usage;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        // The program's own name is left out, so args[0] is the role.
        return static_cast<int>(Run(std::vector<std::string>(argv + 1, argv + argc)));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "helper failed: %s\n", e.what());
        // An exception becomes exit code 4, so the test gets an answer it can compare and the text
        // on stderr gives the reason.
        return static_cast<int>(helper::Failed);
    }
}

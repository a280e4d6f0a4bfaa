/*
 * Runs a second process for tests that need one, and waits for it or ends it. A test makes its
 * named events first and passes their names as arguments for the helper to open. WaitFor then
 * watches an event and the process together, and Wait collects the exit code. No wait here lasts
 * longer than Patience.
 */
#include "ChildProcess.h"

#include <atomic>
#include <filesystem>
#include <stdexcept>

namespace wintest {
namespace {

// Keeps a broken helper from hanging the run; not a speed check.
constexpr DWORD Patience = 30000;

std::filesystem::path HelperPath()
{
    std::wstring own(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    own.resize(length);
    return std::filesystem::path(own).parent_path() / L"win32_test_helper.exe";
}

std::wstring Widen(const std::string& ascii)
{
    // Widens char by char, which is right for ASCII only.
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

TEvent::TEvent()
{
    static std::atomic<int> counter{0};
    FName = "wrenpost-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
    // Manual reset, initially unset: once set it stays set, so a wait that starts late still
    // succeeds.
    FHandle = CreateEventW(nullptr, TRUE, FALSE, Widen(FName).c_str());
    if (!FHandle)
        throw std::runtime_error("cannot make the event " + FName);
}

TEvent::~TEvent()
{
    CloseHandle(FHandle);
}

TChildProcess::TChildProcess(const std::vector<std::string>& arguments)
{
    // The path is quoted because it may hold spaces; the arguments are not, so an argument with a
    // space would arrive as two.
    std::wstring commandLine = L"\"" + HelperPath().wstring() + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" " + Widen(argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &FInfo))
        throw std::runtime_error("cannot start the helper: error " + std::to_string(GetLastError()));
    CloseHandle(FInfo.hThread);
}

TChildProcess::~TChildProcess()
{
    if (WaitForSingleObject(FInfo.hProcess, 0) != WAIT_OBJECT_0)
        Kill();
    CloseHandle(FInfo.hProcess);
}

bool TChildProcess::WaitFor(const TEvent& event) const
{
    // The event comes first because the lowest signalled index is reported: if the helper set it
    // and then ended, the answer is still true.
    const HANDLE handles[] = {event.Handle(), FInfo.hProcess};
    return WaitForMultipleObjects(2, handles, FALSE, Patience) == WAIT_OBJECT_0;
}

std::optional<DWORD> TChildProcess::Wait() const
{
    if (WaitForSingleObject(FInfo.hProcess, Patience) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
}

void TChildProcess::Kill() const
{
    TerminateProcess(FInfo.hProcess, 99);
    // TerminateProcess only starts the ending; after this wait the process's own handles are
    // closed.
    WaitForSingleObject(FInfo.hProcess, Patience);
}

std::optional<DWORD> RunHelper(const std::vector<std::string>& arguments)
{
    return TChildProcess(arguments).Wait();
}

} // namespace wintest

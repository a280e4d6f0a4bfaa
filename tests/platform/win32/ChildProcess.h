#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace wintest {

// A named manual-reset event, one name per object, for pacing the helper process.
class TEvent
{
public:
    TEvent();
    ~TEvent();
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    const std::string& Name() const { return FName; }
    HANDLE Handle() const { return FHandle; }
    void Set() const { SetEvent(FHandle); }

private:
    std::string FName;
    HANDLE FHandle = nullptr;
};

// The test helper program (beside the test program) run with `arguments`; killed if still
// running when the object goes.
class TChildProcess
{
public:
    explicit TChildProcess(const std::vector<std::string>& arguments); // throws std::runtime_error
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    // True once `event` is set; false when the process ended first or nothing came in time.
    bool WaitFor(const TEvent& event) const;
    // The exit code; nothing if the process still runs after the wait.
    std::optional<DWORD> Wait() const;
    void Kill() const;

private:
    PROCESS_INFORMATION FInfo{};
};

// Runs the helper to its end and answers its exit code (nothing if it hangs).
std::optional<DWORD> RunHelper(const std::vector<std::string>& arguments);

} // namespace wintest

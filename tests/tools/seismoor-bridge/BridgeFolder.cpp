/*
 * Prepares the bridge program for a test and runs it as a child process. A TBridgeFolder copies
 * the program into a fresh temporary folder and writes its settings and key there; a TBridgeRun
 * starts that copy with its standard streams bound to files in the same folder, and later waits
 * for it or kills it. Log, output and errors are read back from the files, even while the process
 * runs. The folder must outlive its runs, because its destructor deletes their files.
 */
#include "BridgeFolder.h"

#include "BridgeKeyFile.h"
#include "quake/link/BridgeKey.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bridgetest {
namespace {

std::filesystem::path OwnFolder()
{
    std::wstring own(MAX_PATH, L'\0');
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return std::filesystem::path(own).parent_path();
}

HANDLE InheritableFile(const std::filesystem::path& path, bool write)
{
    // A child receives only handles marked inheritable, hence the TRUE. The caller closes the
    // handle.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file =
        CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open a file for the bridge's standard streams");
    return file;
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    // Binary mode keeps the line ends and the input bytes exactly as given.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write a file for the test");
}

// Widens char by char, which is right for ASCII only.
std::wstring Widen(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

} // namespace

std::string FileText(const std::filesystem::path& path)
{
    // Shared for writing: the bridge keeps its log open.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A log not yet created reads as empty, so WaitForLog can poll before the bridge has written
    // anything.
    if (file == INVALID_HANDLE_VALUE)
        return {};
    std::string text;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    CloseHandle(file);
    return text;
}

TBridgeFolder::TBridgeFolder()
{
    static std::atomic<int> counter{0};
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // folders of one program apart. Process ids come round again, so leftovers under the same name
    // are removed first.
    FPath = std::filesystem::temp_directory_path() /
            ("seismoor-bridge-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
    std::filesystem::copy_file(OwnFolder() / "seismoor-bridge.exe", FPath / "seismoor-bridge.exe");
}

TBridgeFolder::~TBridgeFolder()
{
    std::error_code ignored;
    // The error_code form does not throw for a file that is still locked, as a destructor must
    // not.
    std::filesystem::remove_all(FPath, ignored);
}

void TBridgeFolder::WriteSettings(const std::string& text) const
{
    WriteText(FPath / "seismoor-bridge.ini", text);
}

void TBridgeFolder::WriteSettingsForPort(unsigned port) const
{
    WriteSettings("[Link]\r\nEngine=127.0.0.1:" + std::to_string(port) + "\r\n");
}

void TBridgeFolder::StoreKey(const std::string& key) const
{
    seismoorbridge::StoreBridgeKey(FPath / "seismoor-bridge.key", tremlark::BridgeKeyToHex(key));
}

std::string TBridgeFolder::Log() const
{
    return FileText(FPath / "seismoor-bridge.log");
}

// Reads the whole log anew and counts lines, not occurrences: a line holding the text twice counts
// once.
std::size_t TBridgeFolder::LogLines(const std::string& text) const
{
    std::istringstream log(Log());
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

bool TBridgeFolder::WaitForLog(const std::string& text, std::size_t count) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (LogLines(text) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TBridgeRun::TBridgeRun(const TBridgeFolder& folder, const std::vector<std::string>& arguments,
                       const std::string& blockName, const std::string& input)
{
    // Numbers the stream files, so that a second run in the same folder does not overwrite those
    // of the first.
    static std::atomic<int> counter{0};
    const std::string run = std::to_string(++counter);
    FOutput = folder.Path() / ("run-" + run + ".out");
    FErrors = folder.Path() / ("run-" + run + ".err");
    const std::filesystem::path in = folder.Path() / ("run-" + run + ".in");
    WriteText(in, input);

    // The path is quoted because it may hold spaces. The arguments are not, so one with a space
    // would arrive as two.
    std::wstring commandLine = L"\"" + (folder.Path() / "seismoor-bridge.exe").wstring() + L"\"";
    for (const std::string& argument : arguments)
        commandLine += L" " + Widen(argument);
    // Set in the test's own environment, which the child copies when it is created, so this must
    // come before CreateProcessW.
    SetEnvironmentVariableW(L"TREMLARK_SHARED_BLOCK", Widen(blockName).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = InheritableFile(in, false);
    startup.hStdOutput = InheritableFile(FOutput, true);
    startup.hStdError = InheritableFile(FErrors, true);
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.Path().c_str(), &startup, &FInfo);
    // Read before the CloseHandle calls, which may change it.
    const DWORD error = GetLastError();
    // The child has its own copies of these handles, so the test's are closed whether or not it
    // started.
    CloseHandle(startup.hStdInput);
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    if (!started)
        throw std::runtime_error("cannot start the bridge: error " + std::to_string(error));
    CloseHandle(FInfo.hThread);
}

TBridgeRun::~TBridgeRun()
{
    if (WaitForSingleObject(FInfo.hProcess, 0) != WAIT_OBJECT_0) {
        TerminateProcess(FInfo.hProcess, 99);
        // TerminateProcess only begins the ending. Waiting for it releases the program file, so
        // that the folder can be removed.
        WaitForSingleObject(FInfo.hProcess, 30000);
    }
    CloseHandle(FInfo.hProcess);
}

std::optional<DWORD> TBridgeRun::Wait(std::chrono::milliseconds limit) const
{
    if (WaitForSingleObject(FInfo.hProcess, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0)
        return std::nullopt;
    DWORD code = 0;
    GetExitCodeProcess(FInfo.hProcess, &code);
    return code;
}

std::string TBridgeRun::Output() const
{
    return FileText(FOutput);
}

std::string TBridgeRun::Errors() const
{
    return FileText(FErrors);
}

} // namespace bridgetest

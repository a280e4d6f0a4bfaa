#include "platform/PeerListener.h"

#include "PeerHandlers.h"
#include "SystemMessage.h"
#include "WideText.h"

#include <windows.h>

#include <atomic>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace platform {
namespace {

// Registering the class, looking for a window of the same title and making ours, and later
// destroying it and unregistering, each happen as one step for all listeners of the process.
std::mutex& ClassMutex()
{
    static std::mutex mutex;
    return mutex;
}

[[noreturn]] void ThrowSystemError(const std::string& what, DWORD error)
{
    // Wine without a display to put windows on fails here and sets no error code.
    throw std::runtime_error(what + ": " + (error ? SystemMessage(error) : std::string("the system gave no reason")));
}

} // namespace

struct TPeerListener::TImpl
{
    TPeerChannel Channel;
    std::wstring Title;
    std::wstring ClassName;
    TOnMessage OnMessage;
    TOnBadLine OnBadLine;
    HINSTANCE Instance = GetModuleHandleW(nullptr);
    HWND Window = nullptr; // listener thread only, once started
    DWORD ThreadId = 0;    // set before the constructor returns
    std::atomic<bool> Stopping{false};
    std::thread Thread;

    void Start();
    void Run(std::promise<void>& started);
    void OpenWindow();
    void CloseWindow();
    void Deliver(UINT message, WPARAM wParam, LPARAM lParam);
    void Report(const std::string& reason);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    ~TImpl();
};

void TPeerListener::TImpl::Start()
{
    // Below WM_USER the numbers are the system's own messages, which the window must handle itself.
    if (Channel.FirstMessage < WM_USER || Channel.FirstMessage > Channel.LastMessage)
        throw std::runtime_error("cannot listen as " + Channel.Name +
                                 ": the peer messages must be a range from WM_USER up");
    std::promise<void> started;
    std::future<void> result = started.get_future();
    // The promise moves into the thread, so it is never touched after this function returns.
    Thread = std::thread([this, promise = std::move(started)]() mutable { Run(promise); });
    try {
        result.get();
    } catch (...) {
        Thread.join();
        throw;
    }
}

void TPeerListener::TImpl::Run(std::promise<void>& started)
{
    try {
        ThreadId = GetCurrentThreadId();
        // Messages to a window arrive on the thread that made it.
        OpenWindow();
    } catch (...) {
        started.set_exception(std::current_exception());
        return;
    }
    started.set_value();

    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == -1) {
            Report("listener stopped: " + SystemMessage(GetLastError()));
            break;
        }
        if (got == 0) {
            if (Stopping)
                break;
            // Anyone on the desktop can post WM_QUIT to the window; only the owner stops it.
            Report("ignored a quit message from another program");
            continue;
        }
        DispatchMessageW(&message);
    }
    CloseWindow();
}

void TPeerListener::TImpl::OpenWindow()
{
    const std::lock_guard<std::mutex> lock(ClassMutex());
    if (FindWindowW(ClassName.c_str(), Title.c_str()))
        throw std::runtime_error("another program already listens as " + Channel.Name);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &TImpl::WindowProc;
    windowClass.hInstance = Instance;
    windowClass.lpszClassName = ClassName.c_str();
    // Another listener of this process may have registered it already.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        ThrowSystemError("cannot register the window class " + Channel.WindowClass, GetLastError());

    // Top-level but never shown: a message-only window would be invisible to FindWindow.
    Window = CreateWindowExW(0, ClassName.c_str(), Title.c_str(), WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, Instance,
                             this);
    if (!Window) {
        const DWORD error = GetLastError();
        UnregisterClassW(ClassName.c_str(), Instance);
        ThrowSystemError("cannot make the window " + Channel.Name, error);
    }
}

void TPeerListener::TImpl::CloseWindow()
{
    const std::lock_guard<std::mutex> lock(ClassMutex());
    DestroyWindow(Window);
    Window = nullptr;
    // Refused while another listener's window still uses the class; the last one succeeds.
    UnregisterClassW(ClassName.c_str(), Instance);
}

LRESULT CALLBACK TPeerListener::TImpl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* listener = reinterpret_cast<TImpl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (listener && message >= listener->Channel.FirstMessage && message <= listener->Channel.LastMessage) {
        listener->Deliver(message, wParam, lParam);
        return 0;
    }
    // The window lives exactly as long as its listener; a WM_CLOSE from outside would leave the
    // program deaf to its peers.
    if (message == WM_CLOSE)
        return 0;
    return DefWindowProcW(window, message, wParam, lParam);
}

void TPeerListener::TImpl::Deliver(UINT message, WPARAM wParam, LPARAM lParam)
{
    TPeerMessage peerMessage;
    peerMessage.Msg = message;
    peerMessage.WParam = static_cast<uint64_t>(wParam);
    // Through the unsigned type, so a 32-bit build does not widen the sign.
    peerMessage.LParam = static_cast<uint64_t>(static_cast<ULONG_PTR>(lParam));
    DeliverMessage(OnMessage, OnBadLine, peerMessage);
}

void TPeerListener::TImpl::Report(const std::string& reason)
{
    ReportBadLine(OnBadLine, reason);
}

TPeerListener::TImpl::~TImpl()
{
    if (!Thread.joinable())
        return;
    Stopping = true;
    // Only a full message queue refuses the post, and the listener thread is emptying it.
    while (!PostThreadMessageW(ThreadId, WM_QUIT, 0, 0) && GetLastError() == ERROR_NOT_ENOUGH_QUOTA)
        Sleep(1);
    Thread.join();
}

TPeerListener::TPeerListener(const TPeerChannel& channel, TOnMessage onMessage, TOnBadLine onBadLine)
    : FImpl(std::make_unique<TImpl>())
{
    FImpl->Channel = channel;
    FImpl->Title = ToWide(channel.Name);
    FImpl->ClassName = ToWide(channel.WindowClass);
    FImpl->OnMessage = std::move(onMessage);
    FImpl->OnBadLine = std::move(onBadLine);
    FImpl->Start();
}

TPeerListener::~TPeerListener() = default;

std::filesystem::path TPeerListener::Path() const
{
    return {};
}

} // namespace platform

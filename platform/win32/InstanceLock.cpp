#include "platform/InstanceLock.h"

#include "SystemMessage.h"
#include "WideText.h"

#include <windows.h>

#include <stdexcept>

namespace platform {

struct TInstanceLock::TImpl
{
    // The mutex is never owned: its existence alone marks a running instance, and it goes
    // with the last handle, also when a holder crashes.
    HANDLE Mutex = nullptr;
    ~TImpl()
    {
        if (Mutex)
            CloseHandle(Mutex);
    }
};

TInstanceLock::TInstanceLock() : FImpl(std::make_unique<TImpl>())
{}

TInstanceLock::~TInstanceLock() = default;

std::unique_ptr<TInstanceLock> TInstanceLock::Acquire(const TInstanceLockSettings& settings, bool admitAnother)
{
    const std::string& name = settings.Name;
    const std::wstring wideName = ToWide(name);
    std::unique_ptr<TInstanceLock> lock(new TInstanceLock());
    lock->FImpl->Mutex = CreateMutexW(nullptr, FALSE, wideName.c_str());
    const DWORD error = GetLastError();
    if (!lock->FImpl->Mutex)
        throw std::runtime_error("cannot create the mutex " + name + ": " + SystemMessage(error));
    if (error == ERROR_ALREADY_EXISTS && !admitAnother)
        return nullptr;
    return lock;
}

} // namespace platform

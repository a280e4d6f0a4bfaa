#include "wrenpost2/Synchronize.h"

#include <mutex>

namespace wrenpost {

namespace {

std::mutex g_lock;
TSynchronizeHook g_hook;

} // namespace

void InstallSynchronizeHook(TSynchronizeHook hook)
{
    std::lock_guard guard(g_lock);
    g_hook = std::move(hook);
}

void Synchronize(const std::function<void()>& work)
{
    TSynchronizeHook hook;
    {
        std::lock_guard guard(g_lock);
        hook = g_hook;
    }
    if (hook)
        hook(work);
    else
        work();
}

} // namespace wrenpost

#pragma once

#include <functional>

namespace wrenpost {

// How the library reaches its host's user-interface thread: the hook runs the work there and
// returns when it has run. Installed once per process by the host; without one, work runs on
// the calling thread (for hosts without a user-interface thread of their own).
using TSynchronizeHook = std::function<void(const std::function<void()>& work)>;

void InstallSynchronizeHook(TSynchronizeHook hook);
void Synchronize(const std::function<void()>& work);

} // namespace wrenpost

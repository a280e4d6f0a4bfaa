#include "DemoAppDir.h"

#include <mutex>

namespace {
std::mutex g_lock;
QString g_appDir;
} // namespace

QString DemoAppDir()
{
    std::lock_guard lock(g_lock);
    return g_appDir;
}

void SetDemoAppDir(const QString& folder)
{
    std::lock_guard lock(g_lock);
    g_appDir = folder;
    while (g_appDir.size() > 1 && g_appDir.endsWith(u'/'))
        g_appDir.chop(1);
}

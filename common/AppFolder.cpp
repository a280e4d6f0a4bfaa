#include "common/AppFolder.h"

#include <QDir>

#include <mutex>

namespace {

// Read by log writers on worker threads of the client as well.
std::mutex g_appDirLock;
QString g_appDir;

} // namespace

QString AppDir()
{
    std::lock_guard lock(g_appDirLock);
    return g_appDir;
}

void SetAppDir(const QString& folder)
{
    QString native = QDir::toNativeSeparators(folder);
    while (native.size() > 1 && native.endsWith(QDir::separator()))
        native.chop(1);
    std::lock_guard lock(g_appDirLock);
    g_appDir = native;
}

QString AppFilePath(const QString& fileName)
{
    return AppDir() + QDir::separator() + fileName;
}

#include "DemoBinding.h"

#include "wrenpost2/ProcessState.h"
#include "wrenpost2/Synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void BindLibraryToDemo()
{
    wrenpost::SetLibraryConfig(wrenpost::TLibraryConfig::Demo);
    wrenpost::InstallSynchronizeHook([](const std::function<void()>& work) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app || QThread::currentThread() == app->thread()) {
            work();
            return;
        }
        QMetaObject::invokeMethod(
            app, [&work] { work(); }, Qt::BlockingQueuedConnection);
    });
}

#include "common/QtSynchronize.h"

#include "wrenpost2/Synchronize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

void InstallQtSynchronizeHook()
{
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

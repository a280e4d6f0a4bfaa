// Program entry: the gate's scheme registered before the application exists, the main window,
// then the hidden browser window. A termination request (SIGTERM, SIGINT) closes the main window
// as the user would, so the token files are still written.
#include "DemoBinding.h"
#include "QuillbenchProgram.h"
#include "TwitterAuthorizeUnit.h"
#include "common/AppFolder.h"

#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifndef _WIN32

int g_signalPipe[2] = {-1, -1};

void OnStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

// Turns SIGTERM and SIGINT into a close of the main window on the user-interface thread.
void CloseOnStopSignals(quillbench::app::TTwitterAuthorizeForm& mainForm)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &mainForm);
    QObject::connect(notifier, &QSocketNotifier::activated, &mainForm, [&mainForm] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        mainForm.close();
    });
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}
#else
// Windows ends a windowed program through its window, which already closes as the user would.
void CloseOnStopSignals(quillbench::app::TTwitterAuthorizeForm&)
{}
#endif

} // namespace

int main(int argc, char** argv)
{
    using namespace quillbench::app;

    RegisterGateScheme();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuillbenchDemo"));
    QIcon icon;
    for (const char* size : {"48", "256"})
        icon.addFile(QStringLiteral(":/quillbench/QuillbenchDemo-%1.png").arg(QLatin1String(size)));
    QApplication::setWindowIcon(icon);
    SetAppDir(QCoreApplication::applicationDirPath());
    BindLibraryToDemo();

    int result = 0;
    {
        TQuillbenchProgram program;
        QObject::connect(&program.MainForm(), &TTwitterAuthorizeForm::Closed, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        CloseOnStopSignals(program.MainForm());
        program.MainForm().show();
        result = QApplication::exec();
    }
    return result;
}

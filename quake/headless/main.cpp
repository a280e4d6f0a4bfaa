// The warning poster without windows, for servers: the engine under a core application, with its
// log lines also on stderr for the journal. SIGTERM and SIGINT stop it once a post in flight has
// ended; SIGHUP reads the settings file and the token documents again. It runs alone: not beside
// the tray program, nor beside another of itself.

#include "SignalWatch.h"
#include "common/AppFolder.h"
#include "platform/InstanceLock.h"
#include "platform/ProtectedTextFile.h"
#include "quake/DataFolder.h"
#include "quake/LibraryBinding.h"
#include "quake/TremlarkCommonUnit.h"
#include "quake/TremlarkLog.h"
#include "quake/bridge/BridgeSettings.h"
#include "quake/engine/TremlarkEngine.h"
#include "quake/feed/FeedSettings.h"
#include "quake/link/BridgeKey.h"
#include "quake/link/ProgramNames.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

namespace {

constexpr char Usage[] = "usage: tremlarkd\n"
                         "       tremlarkd --dmdata-key -\n"
                         "       tremlarkd --bridge-key -\n"
                         "Posts the receiver's earthquake warnings, and those of a warning service it hears\n"
                         "itself, without windows, in the program folder's settings and token documents (see\n"
                         "README, \"Running on a server\").\n"
                         "--dmdata-key -: reads DMDATA's API key from standard input, keeps it protected in the\n"
                         "program folder and ends; a running service takes it on HUP.\n"
                         "--bridge-key -: likewise the bridge link's key, 64 hex digits (openssl rand -hex 32),\n"
                         "the same as the bridge's beside the receiver (see README, \"The bridge's listener\").\n"
                         "Signals: TERM or INT stop it, HUP reads the settings and token documents again.\n";

// One line per log line; under systemd with a priority the journal understands.
void EchoToStderr(bool error, const QString& line)
{
    // CR LF is replaced before the single characters, so that it becomes one blank and not two:
    // "a\r\nb" is written as "<6>a b" under the journal and as "info: a b" elsewhere.
    QString text = line.trimmed();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    // systemd sets JOURNAL_STREAM for services whose output goes to the journal, which reads a
    // leading "<3>" as an error and "<6>" as information. The environment is looked at once, at
    // the first line.
    static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
    const QByteArray bytes =
        (journal ? QByteArray(error ? "<3>" : "<6>") : QByteArray(error ? "error: " : "info: ")) + text.toUtf8() + '\n';
    // The whole line goes out in one call, so that lines logged from different threads do not mix.
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr);
}

const QString Place = QStringLiteral("Tremlark.Headless");

// Exit codes the service unit tells from failures worth a restart.
constexpr int WrongArguments = 2;
constexpr int AlreadyRuns = 3;

// The keys a service stores and ends: each from stdin, so that it stays off the command line and
// the shell's history.
struct TStoredKey
{
    const char* Option;
    const char* FileName;
    const char* What;
    bool BridgeKey; // 64 hex digits, checked before it is stored
};

// A further key needs a row here and its lines in Usage: main matches the first argument against
// Option, and StoreKey works from the rest of the row.
constexpr TStoredKey StoredKeys[] = {
    {"--dmdata-key", tremlark::feed::DmdataKeyFileName, "the DMDATA API key", false},
    {"--bridge-key", tremlark::bridge::BridgeKeyFileName, "the bridge's key", true},
};

// Returns the exit code of the whole run: 0 when stored, WrongArguments when the input is no
// usable key, 1 when the file cannot be written. Only the first line of standard input counts, and
// it is trimmed, so a CR or blanks around a pasted key are not stored with it.
int StoreKey(const TStoredKey& stored)
{
    std::string key;
    std::getline(std::cin, key);
    const QString trimmed = QString::fromStdString(key).trimmed();
    if (trimmed.isEmpty()) {
        std::fputs("tremlarkd: no key on standard input; nothing was stored\n", stderr);
        return WrongArguments;
    }
    // Only the bridge's key has a form that can be checked here; the DMDATA key is stored as
    // given, as long as it is not empty.
    if (stored.BridgeKey && !tremlark::BridgeKeyFromHex(trimmed.toStdString())) {
        std::fputs("tremlarkd: the bridge's key must be 64 hex digits (openssl rand -hex 32); nothing was stored\n",
                   stderr);
        return WrongArguments;
    }
    const QString path = AppFilePath(QString::fromLatin1(stored.FileName));
    try {
        platform::WriteProtectedText(path.toStdString(), trimmed.toStdString());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tremlarkd: %s cannot be written: %s\n", qPrintable(path), e.what());
        return 1;
    }
    std::fprintf(stdout, "tremlarkd: %s is kept protected in %s\n", stored.What, qPrintable(path));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const TStoredKey* storeKey = nullptr;
    // The option counts only with "-" as its single companion. "--dmdata-key" alone, or followed
    // by the key itself, matches no row and ends in the usage text with code 2.
    for (const TStoredKey& stored : StoredKeys)
        if (argc == 3 && std::strcmp(argv[1], stored.Option) == 0 && std::strcmp(argv[2], "-") == 0)
            storeKey = &stored;
    // Any other argument ends the program here, so a mistyped option never starts the service.
    // Help that was asked for goes to stdout with code 0, an error to stderr with code 2.
    if (argc > 1 && !storeKey) {
        const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
        std::fputs(Usage, help ? stdout : stderr);
        return help ? 0 : WrongArguments;
    }
    // This path ends before the instance lock is asked for, so a key can be stored while the
    // service is running.
    if (storeKey) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Tremlark"));
        QString folderNote;
        // ProgramFolder needs the application object made above, and the folder must be set before
        // StoreKey asks for the key file's path.
        SetAppDir(tremlark::DataFolder(tremlark::ProgramFolder(argv[0]), folderNote));
        return StoreKey(*storeKey);
    }
    // Declared at the level of main so that it is held until the return, after the engine is gone.
    // An exception means that the lock could not be tried; a null result means that another
    // instance holds it.
    std::unique_ptr<platform::TInstanceLock> lock;
    try {
        lock = platform::TInstanceLock::Acquire(tremlark::InstanceLockSettings(), false);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tremlarkd: %s\n", e.what());
        return 1;
    }
    if (!lock) {
        std::fputs("tremlarkd: Tremlark already runs for this user (the tray program or another tremlarkd); "
                   "this one ends\n",
                   stderr);
        return AlreadyRuns;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tremlark"));
    QString folderNote;
    SetAppDir(tremlark::DataFolder(tremlark::ProgramFolder(argv[0]), folderNote));
    // The echo is installed before the first log line, so that the note about a passed-over
    // program folder reaches stderr too.
    tremlark::SetLogEcho(EchoToStderr);
    tremlark::BindLibraryToProgram();
    if (!folderNote.isEmpty())
        tremlark::WriteInfoLog(QStringLiteral("Tremlark.AppDir"), folderNote);

    int result = 0;
    try {
        // The watch is made before the engine and so outlives it. A signal that comes while the
        // engine starts does not kill the process: its byte waits in the pipe until events are
        // processed.
        tremlark::headless::TSignalWatch watch;
        tremlark::TTremlarkEngine engine;
        // This only leaves the event loop; the engine is stopped further down, after exec has
        // returned.
        QObject::connect(&watch, &tremlark::headless::TSignalWatch::StopAsked, &app, [&](int signal) {
            tremlark::WriteInfoLog(Place, QStringLiteral("Stopping on signal %1").arg(signal));
            QCoreApplication::quit();
        });
        QObject::connect(&watch, &tremlark::headless::TSignalWatch::ReloadAsked, &engine,
                         &tremlark::TTremlarkEngine::Reload);
        // Queued because a request made before exec runs would be lost if quit were called
        // directly; the queued call waits for the loop.
        QObject::connect(&engine, &tremlark::TTremlarkEngine::CloseRequested, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        engine.Start();
        // A failure to listen is caught here, inside the engine's lifetime, so that it still
        // passes through Stop below. What Start throws goes to the outer catch instead.
        try {
            engine.StartListening();
            tremlark::WriteInfoLog(Place, QStringLiteral("Running in %1").arg(AppDir()));
            QCoreApplication::exec();
        } catch (const std::exception& e) {
            // Nothing could reach it: a service that cannot hear the receiver must say so and end.
            tremlark::WriteErrorLog(QStringLiteral("TMainForm.FormCreate"), QString::fromUtf8(e.what()));
            // Code 1, unlike WrongArguments and AlreadyRuns, stands for a failure that a restart
            // may cure.
            result = 1;
        }
        // Reached both after a normal quit and after a failure to listen.
        engine.Stop(false);
        tremlark::WriteInfoLog(Place, QStringLiteral("Stopped"));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tremlarkd: %s\n", e.what());
        result = 1;
    }
    // The engine and the watch are already destroyed at this point, so whatever they logged on the
    // way out was still echoed.
    tremlark::SetLogEcho({});
    return result;
}

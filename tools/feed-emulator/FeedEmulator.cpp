/*
 * Runs the feed server on a thread of its own and offers it to other threads as plain blocking
 * calls. The constructor prepares the TLS identity and the record file, starts the thread and
 * builds the server there. Later calls go through Run, which queues the work to the Context
 * object, waits, and brings exceptions back. The destructor takes the server down on its thread
 * before stopping that thread.
 */
#include "feedemulator/FeedEmulator.h"

#include "EventRecord.h"
#include "FeedServer.h"
#include "TlsIdentity.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>

#include <exception>
#include <stdexcept>

namespace feedemulator {

// The server uses Record by reference, so it has to be deleted before these members go. The ports
// are copied here once at the start, which lets the host getters answer without a trip to the
// thread.
struct TFeedEmulator::TImpl
{
    TFeedEmulatorSettings Settings;
    QTemporaryDir Folder;
    TTlsIdentity Tls;
    TEventRecord Record;
    QThread Thread;
    QObject* Context = nullptr;    // lives on Thread: what calls from other threads are queued to
    TFeedServer* Server = nullptr; // lives on Thread
    quint16 ApiPort = 0, P2pPort = 0;
    quint16 WsPorts[TDmdataService::Regions] = {};

    // Runs work on the emulator's thread and waits for it; its exceptions come back here.
    template <typename F> void Run(F&& work) const
    {
        // An exception must not leave through Qt's event loop, so it is carried across in this
        // variable. The caller is blocked meanwhile, which keeps this local and everything
        // captured by reference alive.
        std::exception_ptr failure;
        auto wrapped = [&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
        };
        // A blocking queued call from the emulator's own thread would wait for itself forever, so
        // there the work runs directly.
        if (QThread::currentThread() == &Thread)
            wrapped();
        else
            QMetaObject::invokeMethod(Context, wrapped, Qt::BlockingQueuedConnection);
        if (failure)
            std::rethrow_exception(failure);
    }
};

namespace {

// Qt's event loops want an application object; a test or tool without one gets one here.
void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps referring to argc and argv for as long as it exists, so they must be
    // static like the object itself.
    static int argc = 1;
    static char name[] = "wrenpost-feed-emulator";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* application = new QCoreApplication(argc, argv);
    (void)application;
}

} // namespace

TFeedEmulator::TFeedEmulator(TFeedEmulatorSettings settings) : FImpl(std::make_unique<TImpl>())
{
    EnsureApplication();
    FImpl->Settings = std::move(settings);
    if (!FImpl->Folder.isValid())
        throw std::runtime_error("cannot make a temporary folder for the authority");
    // The identity and the record file come before the thread starts, so a failure in either
    // throws with no thread to stop.
    FImpl->Tls = MakeTlsIdentity(FImpl->Folder.path().toStdString());
    FImpl->Record.Open(FImpl->Settings.RecordFile);
    FImpl->Thread.setObjectName(QStringLiteral("feed-emulator"));
    FImpl->Context = new QObject;
    // An object can only be moved away by the thread it lives on, so this is done here. From then
    // on, calls queued to it run on the emulator's thread.
    FImpl->Context->moveToThread(&FImpl->Thread);
    FImpl->Thread.start();
    // The server is made on its thread, so that its sockets and timers belong there.
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        FImpl->Context,
        [this, &failure] {
            try {
                FImpl->Server = new TFeedServer(FImpl->Tls.Server, FImpl->Settings, FImpl->Record);
                FImpl->ApiPort = FImpl->Server->Dmdata().ApiPort();
                for (int region = 0; region < TDmdataService::Regions; ++region)
                    FImpl->WsPorts[region] = FImpl->Server->Dmdata().WebSocketPort(region);
                FImpl->P2pPort = FImpl->Server->P2pquake().Port();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    // The destructor does not run when a constructor throws, so the thread is stopped here.
    // Destroying a QThread that is still running would end the whole program.
    if (failure) {
        FImpl->Context->deleteLater();
        FImpl->Thread.quit();
        FImpl->Thread.wait();
        std::rethrow_exception(failure);
    }
}

TFeedEmulator::~TFeedEmulator()
{
    // The server's sockets and timers belong to the emulator's thread and must be deleted there.
    // The call blocks, so the server is gone before the event loop is told to quit; wait then
    // makes sure the thread has ended before its QThread object is destroyed.
    QMetaObject::invokeMethod(
        FImpl->Context,
        [this] {
            delete FImpl->Server;
            FImpl->Server = nullptr;
        },
        Qt::BlockingQueuedConnection);
    FImpl->Context->deleteLater();
    FImpl->Thread.quit();
    FImpl->Thread.wait();
}

std::string TFeedEmulator::DmdataApiHost() const
{
    return "https://127.0.0.1:" + std::to_string(FImpl->ApiPort);
}

// The hosts are separated by a comma, in the order of the region numbers: 0 first, then 1.
std::string TFeedEmulator::DmdataWsHosts() const
{
    return "wss://127.0.0.1:" + std::to_string(FImpl->WsPorts[0]) +
           ",wss://127.0.0.1:" + std::to_string(FImpl->WsPorts[1]);
}

std::string TFeedEmulator::P2pquakeHost() const
{
    return "https://127.0.0.1:" + std::to_string(FImpl->P2pPort);
}

std::string TFeedEmulator::CaFile() const
{
    return FImpl->Tls.AuthorityFile.string();
}

void TFeedEmulator::SendDmdata(const TDmdataTelegram& telegram, std::optional<int> onlyRegion)
{
    // A document that is not a JSON object makes Send throw on the emulator's thread, and Run
    // rethrows that to the caller here.
    FImpl->Run([&] { FImpl->Server->Dmdata().Send(telegram, onlyRegion); });
}

void TFeedEmulator::SendDmdataRaw(const std::string& frameText, std::optional<int> onlyRegion)
{
    FImpl->Run([&] { FImpl->Server->Dmdata().SendRaw(QByteArray::fromStdString(frameText), onlyRegion); });
}

void TFeedEmulator::ReplayDmdata(std::vector<TDmdataTelegram> telegrams, TReplayPace pace)
{
    FImpl->Run([&] { FImpl->Server->Replay(std::move(telegrams), pace); });
}

bool TFeedEmulator::ReplayRunning() const
{
    bool running = false;
    FImpl->Run([&] { running = FImpl->Server->ReplayRunning(); });
    return running;
}

void TFeedEmulator::SendP2pquake(const std::string& json)
{
    FImpl->Run([&] { FImpl->Server->P2pquake().Push(json); });
}

void TFeedEmulator::AddP2pquakeHistory(const std::string& json)
{
    FImpl->Run([&] { FImpl->Server->P2pquake().AddHistory(json); });
}

void TFeedEmulator::DropDmdata(std::optional<int> region)
{
    FImpl->Run([&] { FImpl->Server->Dmdata().Drop(region); });
}

void TFeedEmulator::DropP2pquake()
{
    FImpl->Run([&] { FImpl->Server->P2pquake().Drop(); });
}

void TFeedEmulator::SetPinging(bool on)
{
    FImpl->Run([&] { FImpl->Server->Dmdata().SetPinging(on); });
}

void TFeedEmulator::IgnorePongs(int count)
{
    FImpl->Run([&] { FImpl->Server->Dmdata().IgnorePongs(count); });
}

void TFeedEmulator::RefuseHistory(int count)
{
    FImpl->Run([&] { FImpl->Server->P2pquake().RefuseHistory(count); });
}

// Counts sockets still waiting for their WebSocket as well as the connected ones, so it can be
// higher than DmdataConnections for both regions added up.
int TFeedEmulator::OpenDmdataSockets() const
{
    int count = 0;
    FImpl->Run([&] { count = FImpl->Server->Dmdata().NotClosedSockets(); });
    return count;
}

std::vector<std::string> TFeedEmulator::DmdataSocketAppNames() const
{
    std::vector<std::string> names;
    FImpl->Run([&] { names = FImpl->Server->Dmdata().NotClosedAppNames(); });
    return names;
}

int TFeedEmulator::DmdataConnections(int region) const
{
    int count = 0;
    FImpl->Run([&] { count = FImpl->Server->Dmdata().Connections(region); });
    return count;
}

int TFeedEmulator::P2pquakeConnections() const
{
    int count = 0;
    FImpl->Run([&] { count = FImpl->Server->P2pquake().Connections(); });
    return count;
}

int TFeedEmulator::HistoryRequests() const
{
    int count = 0;
    FImpl->Run([&] { count = FImpl->Server->P2pquake().HistoryRequests(); });
    return count;
}

int TFeedEmulator::DmdataPongs() const
{
    int count = 0;
    FImpl->Run([&] { count = FImpl->Server->Dmdata().PongsTaken(); });
    return count;
}

// The condition runs on the calling thread and is tested before the time is, so it gets one try
// even with a deadline of zero. A condition that comes true during the last pause still counts as
// met.
bool TFeedEmulator::WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) const
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    // If the calling thread has a Qt event dispatcher, its events are processed between tries;
    // otherwise a condition that depends on sockets or timers of this thread could never come
    // true.
    const bool hasLoop = QThread::currentThread()->eventDispatcher() != nullptr;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        if (hasLoop)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short sleep keeps the polling from taking up a whole processor core.
        QThread::msleep(2);
    }
    return true;
}

// The result is a complete frame and is meant for SendDmdataRaw; SendDmdata would treat it as a
// document and wrap it in a second envelope.
std::string TFeedEmulator::OversizedDmdataFrame()
{
    // A data frame in form, whose body alone is past the size a client takes.
    std::string frame = R"({"type":"data","version":"2.0","classification":"eew.forecast","id":"oversized",)"
                        R"("format":"json","compression":null,"encoding":"utf-8","body":")";
    // The letter A needs no escaping in JSON, so the body is exactly OversizedFrameBytes long and
    // the frame is longer by its envelope.
    frame.append(OversizedFrameBytes, 'A');
    frame += "\"}";
    return frame;
}

} // namespace feedemulator

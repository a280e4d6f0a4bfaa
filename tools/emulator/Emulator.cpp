#include "emulator/Emulator.h"

#include "BlueskyService.h"
#include "BodyPace.h"
#include "Certificates.h"
#include "ConnectionDrop.h"
#include "ConnectionTracker.h"
#include "EndpointWiring.h"
#include "FaultPlan.h"
#include "HttpExchange.h"
#include "MediaUploads.h"
#include "MisskeyService.h"
#include "OAuthServer.h"
#include "RequestLog.h"
#include "ResponseTable.h"
#include "ServiceAnswers.h"
#include "TweetService.h"
#include "platform/ScratchFolder.h"

#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace emulator {
namespace {

constexpr const char* ListenAddress = "127.0.0.1";
constexpr std::chrono::seconds DefaultIdleClose{60};
// With an idle close of 0 this is how long a new connection may take to send its one request.
constexpr time_t FirstRequestSeconds = 5;
// The server library closes a connection after this many requests; a real service does not.
constexpr std::size_t RequestsPerConnection = 1'000'000;
// A kept-alive connection holds a worker while idle, and a parallel upload sends all its segments
// at once: room for a few pooled clients beside a 16-segment upload.
constexpr std::size_t ServerThreads = 64;
constexpr std::chrono::milliseconds PaceLead{20};
// Room made for a body by its announced length, which may lie.
constexpr std::size_t LargestReservation = 64 << 20;

// The library's default also sets SO_REUSEPORT, which would let a second server share a busy port.
void ListenSocketOptions(int socket)
{
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

} // namespace

struct TEmulator::TImpl
{
    TResponseTable Responses;
    TFaultPlan Faults;
    TRequestLog Log;
    std::optional<platform::TScratchFolder> Folder;
    TServerIdentity Identity;
    std::unique_ptr<httplib::SSLServer> Server;
    std::thread ListenThread;
    std::atomic<bool> ListenEnded{false};
    int Port = 0;
    std::chrono::seconds IdleClose = DefaultIdleClose;
    TConnectionTracker Connections;

    mutable std::mutex OAuthMutex;
    std::shared_ptr<TOAuthServer> OAuth;

    std::mutex StopMutex;
    std::condition_variable StopSignal;
    bool Stopping = false;

    std::atomic<std::size_t> BodyBandwidth{0};

    mutable std::mutex ApiMutex;
    std::shared_ptr<TMediaUploads> Uploads;
    std::shared_ptr<TTweetService> Posts;
    std::shared_ptr<TMisskeyService> Misskey;
    std::shared_ptr<TBlueskyService> Bluesky;

    void Serve(const httplib::Request& request, httplib::Response& response, std::string body);
    void ServeWithBody(const httplib::Request& request, httplib::Response& response,
                       const httplib::ContentReader& reader);
    bool WaitUntil(std::chrono::steady_clock::time_point due);
    void Record(std::shared_ptr<const TRecordedRequest> request);
    void HoldBeforeAnswer(const TCannedResponse& answer);
    std::shared_ptr<TOAuthServer> CurrentOAuth() const;
    std::shared_ptr<TTweetService> CurrentPosts() const;
    std::shared_ptr<TMisskeyService> CurrentMisskey() const;
    std::shared_ptr<TBlueskyService> CurrentBluesky() const;
};

std::shared_ptr<TBlueskyService> TEmulator::TImpl::CurrentBluesky() const
{
    std::lock_guard lock(ApiMutex);
    return Bluesky;
}

std::shared_ptr<TMisskeyService> TEmulator::TImpl::CurrentMisskey() const
{
    std::lock_guard lock(ApiMutex);
    return Misskey;
}

std::shared_ptr<TTweetService> TEmulator::TImpl::CurrentPosts() const
{
    std::lock_guard lock(ApiMutex);
    return Posts;
}

std::shared_ptr<TOAuthServer> TEmulator::TImpl::CurrentOAuth() const
{
    std::lock_guard lock(OAuthMutex);
    return OAuth;
}

void TEmulator::TImpl::Serve(const httplib::Request& request, httplib::Response& response, std::string body)
{
    try {
        auto recorded = std::make_shared<TRecordedRequest>(ToRecordedRequest(request));
        recorded->ReceivedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        recorded->Connection = TConnectionTracker::Current();
        recorded->ConnectionsAccepted = Connections.Accepted();
        recorded->Body = std::move(body);
        Record(recorded);
        const std::optional<TFault> fault = Faults.Take(*recorded);
        const bool handled = !fault || fault->Type == TFault::Kind::Cut || fault->Type == TFault::Kind::Slow ||
                             fault->Type == TFault::Kind::MadeThenReset;
        TCannedResponse answer = handled ? Responses.Answer(*recorded).value_or(PageNotFound()) : TCannedResponse{};
        if (fault)
            answer = FaultAnswer(*fault, std::move(answer), recorded->Path);
        HoldBeforeAnswer(answer);
        if (answer.Drop)
            DropConnection(request.remote_port); // what follows is written to a closed socket and lost
        WriteAnswer(answer, response);
    } catch (const std::exception& error) {
        std::cerr << "Emulator.Serve: " << error.what() << std::endl;
        response = httplib::Response();
        response.status = 500;
    }
}

// The body is taken here rather than by the server library, so that it can be paced.
void TEmulator::TImpl::ServeWithBody(const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader& reader)
{
    std::string body;
    const std::string announced = request.get_header_value("Content-Length");
    std::size_t length = 0;
    if (std::from_chars(announced.data(), announced.data() + announced.size(), length).ec == std::errc())
        body.reserve(std::min(length, LargestReservation));
    const TBodyPace pace(BodyBandwidth.load());
    // Waking for every small piece would cost more than it paces: a short lead is allowed and
    // caught up by the next wait or the last one.
    const bool complete = reader([&](const char* data, std::size_t length) {
        body.append(data, length);
        const auto due = pace.Due(body.size());
        return due - std::chrono::steady_clock::now() < PaceLead || WaitUntil(due);
    });
    if (!complete || !WaitUntil(pace.Due(body.size()))) {
        response.status = 400; // stopping, or the body broke off
        return;
    }
    Serve(request, response, std::move(body));
}

// False when the emulator stops first.
bool TEmulator::TImpl::WaitUntil(std::chrono::steady_clock::time_point due)
{
    if (due <= std::chrono::steady_clock::now())
        return true;
    std::unique_lock lock(StopMutex);
    return !StopSignal.wait_until(lock, due, [this] { return Stopping; });
}

// A record file that cannot be written costs its line, not the client's answer.
void TEmulator::TImpl::Record(std::shared_ptr<const TRecordedRequest> request)
{
    try {
        Log.Add(std::move(request));
    } catch (const std::exception& error) {
        std::cerr << "Emulator.Record: " << error.what() << std::endl;
    }
}

// Delays and stalls end early when the emulator stops, so Stop never waits on them.
void TEmulator::TImpl::HoldBeforeAnswer(const TCannedResponse& answer)
{
    std::unique_lock lock(StopMutex);
    if (answer.Stall)
        StopSignal.wait(lock, [this] { return Stopping; });
    else if (answer.DelayMs > 0)
        StopSignal.wait_for(lock, std::chrono::milliseconds(answer.DelayMs), [this] { return Stopping; });
}

TEmulator::TEmulator() : FImpl(std::make_unique<TImpl>())
{
    WireServiceDescription(*this);
}

TEmulator::~TEmulator()
{
    Stop();
}

int TEmulator::Start(int port)
{
    TImpl& d = *FImpl;
    if (d.Server)
        throw std::runtime_error("the emulator is already running");
    if (port < 0 || port > 65535)
        throw std::runtime_error("port out of range: " + std::to_string(port));
    if (!d.Folder)
        d.Folder.emplace("wrenpost-emulator");
    d.Identity = MakeServerIdentity();
    WriteCertificatePem(*d.Identity.AuthorityCertificate, d.Folder->Path() / "ca.pem");

    auto server = std::make_unique<httplib::SSLServer>(d.Identity.ServerCertificate.get(), d.Identity.ServerKey.get());
    if (!server->is_valid())
        throw std::runtime_error("cannot set up the TLS context");
    server->set_socket_options(ListenSocketOptions);
    // Answers go out as soon as they are written, as a real service's do: without this, the body
    // that follows the headers waits for the client's delayed acknowledgement (about 40 ms).
    server->set_tcp_nodelay(true);
    // The library waits this long for each next request, the first one included.
    if (d.IdleClose.count() == 0) {
        server->set_keep_alive_max_count(1);
        server->set_keep_alive_timeout(FirstRequestSeconds);
    } else {
        server->set_keep_alive_max_count(RequestsPerConnection);
        server->set_keep_alive_timeout(static_cast<time_t>(d.IdleClose.count()));
    }
    server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        KeepMultipartBodyRaw(request);
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server->new_task_queue = [&d] { return d.Connections.NewTaskQueue(ServerThreads); };
    auto serve = [&d](const httplib::Request& request, httplib::Response& response) {
        d.Serve(request, response, request.body);
    };
    auto serveWithBody = [&d](const httplib::Request& request, httplib::Response& response,
                              const httplib::ContentReader& reader) { d.ServeWithBody(request, response, reader); };
    const std::string anyPath = ".*";
    server->Get(anyPath, serve)
        .Post(anyPath, serveWithBody)
        .Put(anyPath, serveWithBody)
        .Patch(anyPath, serveWithBody)
        .Delete(anyPath, serveWithBody)
        .Options(anyPath, serve);

    int bound =
        port == 0 ? server->bind_to_any_port(ListenAddress) : (server->bind_to_port(ListenAddress, port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on " + std::string(ListenAddress) + ":" + std::to_string(port));

    {
        std::lock_guard lock(d.StopMutex);
        d.Stopping = false;
    }
    d.ListenEnded = false;
    d.Connections.Reset();
    d.Server = std::move(server);
    d.Port = bound;
    d.ListenThread = std::thread([&d] {
        d.Server->listen_after_bind();
        d.ListenEnded = true;
    });
    // The socket already queues connections; wait for the accept loop so that Stop can end it.
    while (!d.Server->is_running() && !d.ListenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return bound;
}

void TEmulator::Stop()
{
    TImpl& d = *FImpl;
    if (!d.Server)
        return;
    {
        std::lock_guard lock(d.StopMutex);
        d.Stopping = true;
    }
    d.StopSignal.notify_all();
    d.Server->stop();
    // The listening socket is closed, so no connection comes after this. An idle kept-alive one
    // would otherwise hold its worker, and Stop, until the idle close.
    DropConnectionsAt(d.Port);
    if (d.ListenThread.joinable())
        d.ListenThread.join();
    d.Server.reset();
    d.Port = 0;
}

void TEmulator::SetIdleClose(std::chrono::seconds idle)
{
    if (idle < std::chrono::seconds::zero() || idle > MaxIdleClose)
        throw std::invalid_argument("idle close out of range: " + std::to_string(idle.count()) + " s");
    FImpl->IdleClose = idle;
}

int TEmulator::ConnectionsAccepted() const
{
    return FImpl->Connections.Accepted();
}

int TEmulator::OpenConnections() const
{
    return FImpl->Connections.Open();
}

std::string TEmulator::BaseUrl() const
{
    return "https://" + std::string(ListenAddress) + ":" + std::to_string(FImpl->Port);
}

std::string TEmulator::CaFile() const
{
    return FImpl->Folder ? (FImpl->Folder->Path() / "ca.pem").string() : std::string();
}

void TEmulator::SetResponse(const std::string& path, TCannedResponse r)
{
    FImpl->Responses.SetResponse(path, std::move(r));
}

void TEmulator::ClearResponses()
{
    FImpl->Responses.ClearResponses();
}

void TEmulator::SetHandler(const std::string& path, Handler handler)
{
    FImpl->Responses.SetHandler(path, std::move(handler));
}

void TEmulator::InjectFault(const std::string& path, TFault fault)
{
    FImpl->Faults.Add(path, fault);
}

void TEmulator::ClearFaults()
{
    FImpl->Faults.Clear();
}

std::vector<TRecordedRequest> TEmulator::Requests() const
{
    return FImpl->Log.Snapshot();
}

void TEmulator::ClearRequests()
{
    FImpl->Log.Clear();
}

void TEmulator::SetRecordFile(const std::string& path)
{
    FImpl->Log.SetRecordFile(path);
}

void TEmulator::SetBodyBandwidth(std::size_t bytesPerSecond)
{
    FImpl->BodyBandwidth = bytesPerSecond;
}

void TEmulator::EnableOAuth(TOAuthSettings settings)
{
    auto server = std::make_shared<TOAuthServer>(std::move(settings));
    {
        std::lock_guard lock(FImpl->OAuthMutex);
        FImpl->OAuth = server;
    }
    WireOAuthEndpoints(*this, server);
}

void TEmulator::SignInAs(TOAuthUser user)
{
    if (const auto server = FImpl->CurrentOAuth())
        server->SignIn(std::move(user));
}

TOAuth1Check TEmulator::VerifyOAuth1(const TRecordedRequest& request, TNonceRule rule) const
{
    const auto server = FImpl->CurrentOAuth();
    if (!server) {
        TOAuth1Check refused;
        refused.Failure = "OAuth is not enabled";
        return refused;
    }
    return server->VerifyOAuth1(request, BaseUrl(), rule);
}

TBearerCheck TEmulator::CheckBearer(const TRecordedRequest& request) const
{
    const auto server = FImpl->CurrentOAuth();
    return server ? server->CheckBearer(request) : TBearerCheck{BearerState::Unknown, {}, {}};
}

void TEmulator::EnableApi(TApiSettings settings)
{
    auto uploads = std::make_shared<TMediaUploads>(settings.Processing);
    auto posts = std::make_shared<TTweetService>(settings, uploads);
    {
        std::lock_guard lock(FImpl->ApiMutex);
        FImpl->Uploads = uploads;
        FImpl->Posts = posts;
    }
    WireApiEndpoints(*this, uploads, posts, [this] { return FImpl->CurrentOAuth(); });
}

void TEmulator::RefuseNextPost(TPostRefusal refusal)
{
    if (const auto posts = FImpl->CurrentPosts())
        posts->RefuseNext(refusal);
}

void TEmulator::RefuseEveryPost(TPostRefusal refusal)
{
    if (const auto posts = FImpl->CurrentPosts())
        posts->RefuseEvery(refusal);
}

std::vector<TMediaRecord> TEmulator::Media() const
{
    std::lock_guard lock(FImpl->ApiMutex);
    return FImpl->Uploads ? FImpl->Uploads->Records() : std::vector<TMediaRecord>();
}

std::vector<TPostedTweet> TEmulator::Tweets() const
{
    const auto posts = FImpl->CurrentPosts();
    return posts ? posts->Tweets() : std::vector<TPostedTweet>();
}

void TEmulator::EnableMisskey(TMisskeySettings settings)
{
    auto service = std::make_shared<TMisskeyService>(std::move(settings));
    {
        std::lock_guard lock(FImpl->ApiMutex);
        FImpl->Misskey = service;
    }
    WireMisskeyEndpoints(*this, service);
}

std::vector<TMisskeyFile> TEmulator::MisskeyFiles() const
{
    const auto service = FImpl->CurrentMisskey();
    return service ? service->Files() : std::vector<TMisskeyFile>();
}

std::vector<TMisskeyNote> TEmulator::MisskeyNotes() const
{
    const auto service = FImpl->CurrentMisskey();
    return service ? service->Notes() : std::vector<TMisskeyNote>();
}

void TEmulator::EnableBluesky(TBlueskySettings settings)
{
    auto service = std::make_shared<TBlueskyService>(std::move(settings));
    {
        std::lock_guard lock(FImpl->ApiMutex);
        FImpl->Bluesky = service;
    }
    WireBlueskyEndpoints(*this, service);
}

int TEmulator::BlueskySessions() const
{
    const auto service = FImpl->CurrentBluesky();
    return service ? service->Sessions() : 0;
}

std::vector<TBlueskyBlob> TEmulator::BlueskyBlobs() const
{
    const auto service = FImpl->CurrentBluesky();
    return service ? service->Blobs() : std::vector<TBlueskyBlob>();
}

std::vector<TBlueskyPostRecord> TEmulator::BlueskyPosts() const
{
    const auto service = FImpl->CurrentBluesky();
    return service ? service->Posts() : std::vector<TBlueskyPostRecord>();
}

void TEmulator::ExpireBlueskyAccess()
{
    if (const auto service = FImpl->CurrentBluesky())
        service->ExpireAccess();
}

void TEmulator::RefuseBlueskyRefresh()
{
    if (const auto service = FImpl->CurrentBluesky())
        service->RefuseNextRefresh();
}

} // namespace emulator

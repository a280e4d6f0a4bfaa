/*
 * Lends curl easy handles to clients and keeps the returned ones idle with their connections, so
 * that a later exchange with the same origin can skip connecting. Handles are matched by a key of
 * scheme, host, port and trust, and new ones join a curl share of DNS results and TLS sessions.
 * LendHandle and TakeHandleBack must be paired with the same key, since together they keep the
 * counts that State reports. The tables are guarded by one lock and the return notice by another.
 */
#include "PooledHandles.h"

#include "TrustStore.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace wrenpost {

namespace {

// Beyond this many idle handles the oldest goes, with its connections: a parallel upload may
// have lent many at once, and a far service needs only a few kept.
constexpr std::size_t MaxIdleHandles = 8;

struct TUrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Returns a copy, since the text curl allocates must go back through curl_free. Throws when the
// address lacks the part.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        throw std::runtime_error("cannot read the address's host");
    std::string value = text;
    curl_free(text);
    return value;
}

} // namespace

struct TConnectionPool::TImpl
{
    struct TIdle
    {
        // The pool owns the handle while it is listed here; on loan it is the borrower's to
        // return.
        CURL* Easy;
        std::string Key;
        int Socket; // -1 when the last exchange left no connection open
    };

    mutable std::mutex Lock;
    std::vector<TIdle> Idle; // oldest first
    // Handles on loan by key; an entry stays at 0 once all are back.
    std::map<std::string, int> Busy;
    // Only counts up, so a caller can compare two readings to learn whether a handle was lent in
    // between.
    std::map<std::string, std::uint64_t> Lends;
    std::map<std::string, std::chrono::steady_clock::time_point> LastActivity;

    // Held while the notice runs, so after SetReturnNotice returns the former notice is not
    // running and will not run again. A notice must therefore not set a notice, lend a handle or
    // return one, which would take this lock twice. It may call State, which takes only the other
    // lock.
    std::mutex NoticeLock;
    std::function<void()> Notice;

    void Tell()
    {
        std::lock_guard guard(NoticeLock);
        if (Notice)
            Notice();
    }

    // One per trust: a TLS session resumed under other authorities would skip their check.
    std::map<std::string, CURLSH*> Shares;
    // One for each kind of shared data, indexed by curl's number for it, so that DNS and session
    // look-ups do not block each other.
    std::mutex ShareLocks[CURL_LOCK_DATA_LAST];

    CURLSH* ShareFor(const std::string& trust); // with Lock held

    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* self)
    {
        static_cast<TImpl*>(self)->ShareLocks[data].lock();
    }
    static void UnlockShare(CURL*, curl_lock_data data, void* self)
    {
        static_cast<TImpl*>(self)->ShareLocks[data].unlock();
    }
};

TConnectionPool::TConnectionPool() : FImpl(std::make_unique<TImpl>())
{}

// Every lent handle holds the pool alive, so only idle ones are left here.
TConnectionPool::~TConnectionPool()
{
    // Handles go before the shares, because curl refuses to clean up a share that is still in use.
    for (const auto& idle : FImpl->Idle)
        curl_easy_cleanup(idle.Easy);
    for (const auto& [trust, share] : FImpl->Shares)
        curl_share_cleanup(share);
}

CURLSH* TConnectionPool::TImpl::ShareFor(const std::string& trust)
{
    if (const auto found = Shares.find(trust); found != Shares.end())
        return found->second;
    CURLSH* share = curl_share_init();
    if (!share)
        throw std::runtime_error("curl_share_init failed");
    // The lock functions are static and find their mutexes through USERDATA, so a share must not
    // outlive this object. Connections are not shared; they stay with their handles.
    const bool ok = curl_share_setopt(share, CURLSHOPT_LOCKFUNC, LockShare) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, UnlockShare) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK &&
                    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    if (!ok) {
        curl_share_cleanup(share);
        throw std::runtime_error("curl_share_setopt failed");
    }
    return Shares[trust] = share;
}

TConnectionPool::TOriginState TConnectionPool::State(const std::string& url, const std::string& extraCaFile) const
{
    const std::string key = PoolKey(url, TrustKey(extraCaFile));
    TOriginState state;
    std::lock_guard guard(FImpl->Lock);
    if (const auto busy = FImpl->Busy.find(key); busy != FImpl->Busy.end())
        state.Busy = busy->second;
    for (const auto& idle : FImpl->Idle)
        if (idle.Key == key && idle.Socket >= 0)
            state.IdleSockets.push_back(idle.Socket);
    if (const auto last = FImpl->LastActivity.find(key); last != FImpl->LastActivity.end())
        state.LastActivity = last->second;
    if (const auto lends = FImpl->Lends.find(key); lends != FImpl->Lends.end())
        state.Lends = lends->second;
    return state;
}

void TConnectionPool::SetReturnNotice(std::function<void()> notice)
{
    std::lock_guard guard(FImpl->NoticeLock);
    FImpl->Notice = std::move(notice);
}

std::string PoolKey(const std::string& url, const std::string& trust)
{
    std::unique_ptr<CURLU, TUrlDeleter> parsed(curl_url());
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw std::runtime_error("cannot read the address " + url);
    std::string host = UrlPart(parsed.get(), CURLUPART_HOST);
    // Host names ignore case, so two spellings of one host must give the same key.
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    // The default port fills in a missing one: an https address with ":443" and the same address
    // without it share their handles.
    return UrlPart(parsed.get(), CURLUPART_SCHEME) + "://" + host + ":" +
           UrlPart(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) + " " + trust;
}

std::string TrustKey(const std::string& extraCaFile)
{
    // A new generation number gives a new key, so connections made under the earlier trust are not
    // lent again.
    return extraCaFile + " #" + std::to_string(TrustStoreGeneration(extraCaFile));
}

CURL* LendHandle(TConnectionPool& pool, const std::string& key, const std::string& trust)
{
    TConnectionPool::TImpl& d = pool.Impl();
    CURL* easy = nullptr;
    CURLSH* share = nullptr;
    {
        std::lock_guard guard(d.Lock);
        // The one used last is the likeliest to have a connection the server has not closed yet.
        const auto match = std::find_if(d.Idle.rbegin(), d.Idle.rend(), [&](const auto& i) { return i.Key == key; });
        if (match != d.Idle.rend()) {
            easy = match->Easy;
            // The base of a reverse iterator lies one past its element, so the base of the next
            // one points at the match itself.
            d.Idle.erase(std::next(match).base());
        } else {
            // Only a new handle needs the share; a returned one is still attached, as
            // curl_easy_reset leaves shares in place.
            share = d.ShareFor(trust);
        }
    }
    if (!easy) {
        easy = curl_easy_init();
        if (!easy || curl_easy_setopt(easy, CURLOPT_SHARE, share) != CURLE_OK) {
            curl_easy_cleanup(easy);
            throw std::runtime_error("curl_easy_init failed");
        }
    }
    {
        // Counted only when the handle is certain, so a throw above leaves no busy count that
        // nobody would take back.
        std::lock_guard guard(d.Lock);
        ++d.Busy[key];
        ++d.Lends[key];
    }
    d.Tell();
    return easy;
}

void TakeHandleBack(TConnectionPool& pool, CURL* easy, const std::string& key)
{
    TConnectionPool::TImpl& d = pool.Impl();
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK)
        socket = CURL_SOCKET_BAD;
    // The connections stay with the handle; cookies and options of this exchange do not. The
    // cookie engine goes off first: a reset would drop its list of files without freeing it.
    curl_easy_setopt(easy, CURLOPT_COOKIELIST, "ALL");
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl_easy_reset(easy);
    CURL* evicted = nullptr;
    {
        std::lock_guard guard(d.Lock);
        --d.Busy[key];
        d.LastActivity[key] = std::chrono::steady_clock::now();
        // Goes to the end, which keeps the list ordered by return time and lets LendHandle search
        // from the newest.
        d.Idle.push_back({easy, key, socket == CURL_SOCKET_BAD ? -1 : static_cast<int>(socket)});
        // Each return adds one handle, so dropping one is enough: the ninth pushes out the oldest.
        if (d.Idle.size() > MaxIdleHandles) {
            evicted = d.Idle.front().Easy;
            d.Idle.erase(d.Idle.begin());
        }
    }
    // Done outside the lock, since closing connections can take time and would hold up each thread
    // that lends or returns.
    if (evicted)
        curl_easy_cleanup(evicted);
    d.Tell();
}

} // namespace wrenpost

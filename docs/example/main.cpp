// post-example CLIENT_ID REDIRECT_URL TEXT: authorises with OAuth 2.0 (PKCE) and posts one tweet.
// The client secret is the first line of standard input. The authorise page's address goes to
// standard output; the address the browser was sent back to is the next line of standard input.
#include "wrenpost2/HostSettings.h"
#include "wrenpost2/Synchronize.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>

namespace {

// The main thread plays the host's user-interface thread: the library's workers hand their
// results here and wait until they have run.
class MainThreadQueue
{
public:
    MainThreadQueue()
    {
        wrenpost::InstallSynchronizeHook([this](const std::function<void()>& work) { RunOnMainThread(work); });
    }
    ~MainThreadQueue() { wrenpost::InstallSynchronizeHook(nullptr); }

    // Runs handed-over work until `finished` holds and nothing waits.
    void RunUntil(const std::function<bool()>& finished)
    {
        while (true) {
            std::packaged_task<void()> task;
            {
                std::unique_lock lock(FLock);
                FChanged.wait_for(lock, std::chrono::milliseconds(100), [this] { return !FTasks.empty(); });
                if (!FTasks.empty()) {
                    task = std::move(FTasks.front());
                    FTasks.pop_front();
                }
            }
            if (task.valid())
                task();
            else if (finished())
                return;
        }
    }

private:
    void RunOnMainThread(const std::function<void()>& work)
    {
        std::packaged_task<void()> task(work);
        std::future<void> done = task.get_future();
        {
            std::lock_guard lock(FLock);
            FTasks.push_back(std::move(task));
        }
        FChanged.notify_one();
        done.get();
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<std::packaged_task<void()>> FTasks;
};

std::string ReadLine()
{
    std::string line;
    std::getline(std::cin, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: post-example CLIENT_ID REDIRECT_URL TEXT (the client secret on standard input)\n";
        return 2;
    }
    MainThreadQueue mainThread;

    // The client's log sink: every failure arrives here as where + what.
    wrenpost::TWrenpost2 client(wrenpost::PostingHostSettings(
        [](const std::string& where, const std::string& what) {
            std::cerr << "error: " << where << ": " << what << "\n";
        },
        [](const std::string& where, const std::string& what) { std::cerr << where << ": " << what << "\n"; }));
    client.v2_ClientID = argv[1];
    client.v2_ClientSecret = ReadLine();
    client.v2_RedirectURL = argv[2];
    client.v2_Scopes = "tweet.read tweet.write users.read offline.access";
    client.v2_ChallengeMethod = "S256";

    client.SetBrowserFormShow([](const std::string& url, const std::string&) {
        if (!url.empty())
            std::cout << url << std::endl;
    });
    client.Authorize_v2();
    client.GetAccessToken_v2(ReadLine());
    if (client.AuthState_v2() != wrenpost::TAuthState::osAuthorized) {
        std::cerr << "post-example: not authorised\n";
        return 1;
    }

    // The result and the outcome come on the main thread, through the synchronize hook.
    wrenpost::TPostOutcome outcome;
    client.SetPostOutcomeEvent([&outcome](const wrenpost::TPostOutcome& o) { outcome = o; });
    client.PostTweet(argv[3], "", false, wrenpost::MakeResultEvent([](const std::string& answer, bool) {
                         std::cerr << "service answered: " << answer << "\n";
                     }));
    mainThread.RunUntil([&client] { return !client.WorkersRunning(); });

    if (!outcome.Posted) {
        std::cerr << "post-example: not posted (status " << outcome.HttpStatus << ")\n";
        return 1;
    }
    std::cout << "posted tweet " << outcome.TweetId << std::endl;
    return 0;
}

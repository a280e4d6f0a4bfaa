// `wrenpost authorize1` (OAuth 1.0a PIN flow) and `wrenpost authorize2` (OAuth 2.0 with PKCE):
// the page to open goes to stdout; the PIN or the redirected URL comes back on stdin.
#include "Commands.h"

#include "StderrLog.h"
#include "TokenNeeds.h"
#include "Usage.h"

#include <iostream>

namespace {

using wrenpost::TAuthState;

// Runs one flow with the client's events bound to the terminal and the token folder.
template <typename Start, typename Finish>
int RunFlow(const TCommandLine& line, const char* command, const TTokenNeeds& needs, const char* prompt, Start start,
            Finish finish, TAuthState (wrenpost::TWrenpost2::*state)() const)
{
    if (!line.Args.empty()) {
        std::cerr << "wrenpost: " << command << " takes no arguments\n";
        return UsageError(command);
    }
    try {
        const TTokenFolder folder(line.TokenFolder);
        wrenpost::TWrenpost2 client(StderrHostSettings());
        if (!LoadTokensFor(folder, client, needs))
            return ExitNoTokens;
        folder.SaveChangesOf(client);
        client.SetBrowserFormShow([](const std::string& url, const std::string&) {
            if (!url.empty())
                std::cout << url << std::endl;
        });
        start(client);
        if ((client.*state)() != TAuthState::osInProcess) {
            std::cerr << "wrenpost: the authorization could not be started\n";
            return 1;
        }
        std::cerr << prompt << std::endl;
        std::string answer;
        if (!std::getline(std::cin, answer)) {
            std::cerr << "wrenpost: nothing read from standard input\n";
            return 1;
        }
        while (!answer.empty() && (answer.back() == '\r' || answer.back() == ' '))
            answer.pop_back();
        finish(client, answer);
        if ((client.*state)() != TAuthState::osAuthorized || folder.SaveFailed()) {
            std::cerr << "wrenpost: not authorized\n";
            return 1;
        }
        std::cerr << "wrenpost: authorized; tokens saved\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "wrenpost: " << e.what() << "\n";
        return 1;
    }
}

} // namespace

int RunAuthorize1(const TCommandLine& line)
{
    return RunFlow(
        line, "authorize1", TTokenNeeds{.Credentials_v1 = true},
        "Open the address above, allow the application and enter the PIN:",
        [](wrenpost::TWrenpost2& c) { c.Authorize_v1(); },
        [](wrenpost::TWrenpost2& c, const std::string& pin) { c.GetAccessToken_v1(pin); },
        &wrenpost::TWrenpost2::AuthState_v1);
}

int RunAuthorize2(const TCommandLine& line)
{
    return RunFlow(
        line, "authorize2", TTokenNeeds{.Credentials_v2 = true},
        "Open the address above, allow the application and enter the address you were sent to:",
        [](wrenpost::TWrenpost2& c) { c.Authorize_v2(); },
        [](wrenpost::TWrenpost2& c, const std::string& url) { c.GetAccessToken_v2(url); },
        &wrenpost::TWrenpost2::AuthState_v2);
}

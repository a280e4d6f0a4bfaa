// wrenpost-emulator --port N [--record FILE] [OAuth, API, Misskey and Bluesky options]: serves until SIGINT or SIGTERM.
#include "FaultPlan.h"
#include "emulator/Emulator.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// A start-up or run failure that main catches ends with 1 and rejected arguments end with 2, so a
// calling script can tell a port it could not bind from a mistyped option. Asking for help and
// stopping by signal both end with 0.
constexpr int ExitFailure = 1;
constexpr int ExitUsage = 2;

// What ParseArguments hands to main. The settings structs come with working defaults, so their
// values cannot tell whether an option was given; the Given flags carry that, and main enables
// Misskey and Bluesky only when theirs is set.
struct TOptions
{
    // 0 asks for a free port, but ParseArguments still insists on --port, so the 0 has to be
    // typed.
    int Port = 0;
    std::string RecordFile;
    emulator::TOAuthSettings OAuth;
    // The default redirect address contains the listening port, which is known only after Start;
    // while this is false, main fills the address in then.
    bool RedirectUriGiven = false;
    emulator::TApiSettings Api;
    std::size_t BodyBandwidth = 0;
    // Empty leaves the server's own default in force. 0 cannot serve as that mark because it is a
    // real choice: close after the first answer.
    std::optional<std::chrono::seconds> IdleClose;
    // Path and fault in command-line order; one path may appear several times.
    std::vector<std::pair<std::string, emulator::TFault>> Faults;
    emulator::TMisskeySettings Misskey;
    bool MisskeyGiven = false;
    emulator::TBlueskySettings Bluesky;
    // Holds the number for ParseArguments' table of int options, which cannot point at a chrono
    // duration; it is converted into Bluesky.AccessLifetime after the loop.
    int BlueskyAccessSeconds = 0;
    bool BlueskyGiven = false;
};

// The stream is a parameter because the same text is the result when help is asked for and an
// error message when parsing fails. Most defaults are read from freshly built settings, so they
// follow the headers. The idle-close numbers 60 and 86400, the 500 ms of a slow answer and the
// zero defaults are written into the text, so changing those means editing it here too.
void PrintUsage(std::ostream& out)
{
    const emulator::TOAuthSettings defaults;
    const emulator::TApiSettings api;
    const emulator::TMisskeySettings misskey;
    const emulator::TBlueskySettings bluesky;
    out << "usage: wrenpost-emulator --port N [--record FILE] [--consumer-key KEY] [--consumer-secret SECRET]\n"
           "                         [--client-id ID] [--client-secret SECRET] [--redirect-uri URI]\n"
           "                         [--pin DIGITS] [--deny] [--no-refresh-token]\n"
           "                         [--bandwidth BYTES_PER_SEC] [--processing STATES]\n"
           "                         [--idle-close SECONDS] [--post-limit N] [--daily-limit N]\n"
           "                         [--user-daily-limit N] [--misskey-token TOKEN] [--misskey-max-text N]\n"
           "                         [--misskey-note-limit N] [--bluesky-handle HANDLE]\n"
           "                         [--bluesky-password PASSWORD] [--bluesky-access-lifetime SECONDS]\n"
           "                         [--fault PATH:KIND[:SKIP[:COUNT]]]...\n"
           "  --port N                port on 127.0.0.1 to listen on (0 picks a free one)\n"
           "  --record FILE           append every request received as one JSON line\n"
           "  --consumer-key KEY      OAuth 1.0a consumer key (default "
        << defaults.ConsumerKey
        << ")\n"
           "  --consumer-secret S     OAuth 1.0a consumer secret (default: the bundled test secret)\n"
           "  --client-id ID          OAuth 2.0 client id (default "
        << defaults.ClientId
        << ")\n"
           "  --client-secret S       OAuth 2.0 client secret (default: the bundled test secret)\n"
           "  --redirect-uri URI      registered OAuth 2.0 redirect URI, matched exactly\n"
           "                          (default https://127.0.0.1:PORT/home on the listening port)\n"
           "  --pin DIGITS            PIN shown on the OAuth 1.0a authorize page (default: random, 7 digits)\n"
           "  --deny                  the user refuses: no PIN, OAuth 2.0 redirects with error=access_denied\n"
           "  --no-refresh-token      token responses carry no refresh_token (otherwise one comes\n"
           "                          whenever the scope holds offline.access)\n"
           "  --bandwidth N           read each request body at most N bytes per second, each request on\n"
           "                          its own, as over a slow uplink (default 0: unlimited)\n"
           "  --processing STATES     media processing after FINALIZE: a comma list of pending,\n"
           "                          in_progress, succeeded or failed, each optionally :SECONDS to wait,\n"
           "                          e.g. pending:1,in_progress:1,succeeded; FINALIZE answers the first\n"
           "                          and each STATUS request the next (default: no processing)\n"
           "  --idle-close S          close a kept-alive connection after S seconds without a request\n"
           "                          (default 60; 0: close each connection after its first answer;\n"
           "                          at most 86400)\n"
           "  --post-limit N          posts each user may make per 15 minutes (default "
        << api.PostLimit
        << ")\n"
           "  --daily-limit N         posts the application may make per 24 hours, all users together\n"
           "                          (default "
        << api.DailyPostLimit
        << ")\n"
           "  --user-daily-limit N    posts each user may make per 24 hours (default "
        << api.UserDailyPostLimit
        << ");\n"
           "                          a post while any of these is spent is answered 429 and not counted\n"
           "  --misskey-token TOKEN   serve Misskey's /api/meta, /api/drive/files/create and\n"
           "                          /api/notes/create, for one account with this access token (default\n"
           "                          "
        << misskey.Token
        << " when only the options below are given)\n"
           "  --misskey-max-text N    longest note text in code points, as /api/meta reports it (default "
        << misskey.MaxNoteTextLength
        << ")\n"
           "  --misskey-note-limit N  /api/notes/create calls allowed per hour, refused ones too; once spent\n"
           "                          answered 429 with Retry-After (default 0: no limit)\n"
           "  --bluesky-handle HANDLE serve Bluesky's XRPC createSession, refreshSession, getSession,\n"
           "                          uploadBlob, createRecord and getRecord, and /xrpc/_health, for one\n"
           "                          account with this handle (default "
        << bluesky.Handle
        << "\n"
           "                          when only the options below are given)\n"
           "  --bluesky-password P    the account's app password (default "
        << bluesky.AppPassword
        << ")\n"
           "  --bluesky-access-lifetime S\n"
           "                          seconds an access token lives before refreshSession must renew it\n"
           "                          (default "
        << bluesky.AccessLifetime.count()
        << ")\n"
           "  --fault PATH:KIND[:SKIP[:COUNT]]\n"
           "                          fail COUNT requests of PATH (default 1; a \"*\" segment matches any\n"
           "                          one) after SKIP of them (default 0) were answered; KIND is a status\n"
           "                          from 400 to 599 (429 says the limit resets in a second), stall (no\n"
           "                          answer), reset (connection closed unanswered), made-then-reset\n"
           "                          (handled, then the connection closed unanswered), cut (the answer\n"
           "                          broken off halfway) or slow (answered after 500 ms). Repeatable;\n"
           "                          each counts on its own; a status on a Misskey path (/api/...)\n"
           "                          carries Misskey's error document, one on a Bluesky path\n"
           "                          (/xrpc/...) the XRPC error document and a 429 its rate-limit headers\n";
}

// Digits only, so a sign, a blank or trailing letters are refused. Five digits at most keep
// std::stoi from overflowing and throwing; the range check then does the rest: 65535 passes, 65536
// has the right length but is refused.
std::optional<int> ParsePort(const std::string& text)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    int port = std::stoi(text);
    if (port > 65535)
        return std::nullopt;
    return port;
}

// Twelve digits at most fit an unsigned long long, so std::stoull cannot throw. 0 is accepted and
// means unlimited.
std::optional<std::size_t> ParseBandwidth(const std::string& text)
{
    constexpr std::size_t LongestNumber = 12;
    if (text.empty() || text.size() > LongestNumber || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<std::size_t>(std::stoull(text));
}

// Checks against the limit SetIdleClose enforces by throwing, so a bad value yields the usage text
// and not an exception: 86400 is accepted, 86401 refused. The six-digit cap keeps std::stoi in
// range before that comparison.
std::optional<std::chrono::seconds> ParseIdleClose(const std::string& text)
{
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const std::chrono::seconds idle{std::stoi(text)};
    if (idle > emulator::TEmulator::MaxIdleClose)
        return std::nullopt;
    return idle;
}

// Shared by the options in the limits table. It lets 0 through because that is meaningful for some
// of them, such as --misskey-note-limit; ParseArguments refuses it afterwards where it is not.
std::optional<int> ParseLimit(const std::string& text)
{
    constexpr std::size_t LongestNumber = 9; // fits in an int
    if (text.empty() || text.size() > LongestNumber || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoi(text);
}

// Fills the options from left to right and gives up with nothing at the first argument it cannot
// accept; main then prints the usage without saying which one it was. Plain text, switch and int
// options are table entries, while those needing their own parser have a branch in the loop. Rules
// that depend on which options were given are checked after the loop.
std::optional<TOptions> ParseArguments(int argc, char** argv)
{
    // The tables below hold pointers into this object, so it must stay in place until parsing is
    // done.
    TOptions options;
    emulator::TOAuthSettings& oauth = options.OAuth;
    const std::map<std::string, std::string*> texts = {{"--record", &options.RecordFile},
                                                       {"--consumer-key", &oauth.ConsumerKey},
                                                       {"--consumer-secret", &oauth.ConsumerSecret},
                                                       {"--client-id", &oauth.ClientId},
                                                       {"--client-secret", &oauth.ClientSecret},
                                                       {"--redirect-uri", &oauth.RedirectUri},
                                                       {"--pin", &oauth.FixedPin},
                                                       {"--misskey-token", &options.Misskey.Token},
                                                       {"--bluesky-handle", &options.Bluesky.Handle},
                                                       {"--bluesky-password", &options.Bluesky.AppPassword}};
    const std::map<std::string, bool*> switches = {{"--deny", &oauth.Deny},
                                                   {"--no-refresh-token", &oauth.GrantNoRefreshToken}};
    const std::map<std::string, int*> limits = {{"--post-limit", &options.Api.PostLimit},
                                                {"--daily-limit", &options.Api.DailyPostLimit},
                                                {"--user-daily-limit", &options.Api.UserDailyPostLimit},
                                                {"--misskey-max-text", &options.Misskey.MaxNoteTextLength},
                                                {"--misskey-note-limit", &options.Misskey.NoteLimit},
                                                {"--bluesky-access-lifetime", &options.BlueskyAccessSeconds}};
    // Option names met so far. It catches repeats during the loop and afterwards answers which
    // options were given.
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Handled ahead of the repeat check because this option may come many times. As the last
        // argument, without a value, it fails this condition, falls through and is refused below
        // for the missing value.
        if (argument == "--fault" && i + 1 < argc) {
            auto fault = emulator::ParseFaultSpec(argv[++i]);
            if (!fault)
                return std::nullopt;
            options.Faults.push_back(std::move(*fault));
            continue;
        }
        // A second use is an error and does not override the first: "--port 1 --port 2" is
        // refused. Unknown names are entered too and rejected further down.
        if (!seen.insert(argument).second)
            return std::nullopt;
        // Switches are settled before a value is demanded, so --deny may be the last argument.
        if (auto flag = switches.find(argument); flag != switches.end()) {
            *flag->second = true;
            continue;
        }
        if (i + 1 >= argc)
            return std::nullopt;
        // The next argument is the value whatever it looks like: in "--record --deny" the file is
        // named "--deny" and the switch is not set.
        const std::string value = argv[++i];
        if (argument == "--port") {
            auto port = ParsePort(value);
            if (!port)
                return std::nullopt;
            options.Port = *port;
        } else if (argument == "--bandwidth") {
            auto bandwidth = ParseBandwidth(value);
            if (!bandwidth)
                return std::nullopt;
            options.BodyBandwidth = *bandwidth;
        } else if (argument == "--idle-close") {
            options.IdleClose = ParseIdleClose(value);
            if (!options.IdleClose)
                return std::nullopt;
        } else if (argument == "--processing") {
            auto steps = emulator::ParseProcessingSteps(value);
            if (!steps)
                return std::nullopt;
            options.Api.Processing = std::move(*steps);
        } else if (auto limit = limits.find(argument); limit != limits.end()) {
            const auto number = ParseLimit(value);
            if (!number)
                return std::nullopt;
            *limit->second = *number;
        } else if (auto text = texts.find(argument); text != texts.end() && !value.empty()) {
            *text->second = value;
        } else {
            // Reached by an unknown option and also by a known text option with an empty value, so
            // "--pin" followed by an empty string is refused and does not silently mean a random
            // PIN.
            return std::nullopt;
        }
    }
    if (!seen.count("--port"))
        return std::nullopt;
    // The text table stores values unchecked, so the PIN's digits are verified here. Its length is
    // left free.
    if (seen.count("--pin") && oauth.FixedPin.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    options.RedirectUriGiven = seen.count("--redirect-uri") > 0;
    // Any one of the three options turns Misskey on; the others then keep their defaults, the
    // token included.
    options.MisskeyGiven =
        seen.count("--misskey-token") || seen.count("--misskey-max-text") || seen.count("--misskey-note-limit");
    // ParseLimit accepted the 0, but a longest text of no characters is refused.
    if (seen.count("--misskey-max-text") && options.Misskey.MaxNoteTextLength == 0)
        return std::nullopt;
    options.BlueskyGiven =
        seen.count("--bluesky-handle") || seen.count("--bluesky-password") || seen.count("--bluesky-access-lifetime");
    // Without the option the default lifetime in the settings stays; the staging field's 0 must
    // not be copied over it.
    if (seen.count("--bluesky-access-lifetime")) {
        if (options.BlueskyAccessSeconds == 0)
            return std::nullopt;
        options.Bluesky.AccessLifetime = std::chrono::seconds(options.BlueskyAccessSeconds);
    }
    return options;
}

// Blocked before any thread starts, so every server thread inherits the mask and sigwait sees them.
sigset_t BlockStopSignals()
{
    // The set is returned so that main waits for exactly the signals blocked here. Unblocked,
    // either would end the process by default action, and neither Stop nor the emulator's
    // destructor, which removes its temporary folder, would run.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

} // namespace

// Configures the server in a fixed order around Start, announces it, then sleeps until a stop
// signal. Help is searched for across all arguments before parsing, so it works beside invalid
// ones, and even "-h" in a value's place prints the usage.
int main(int argc, char** argv)
{
    // Asked for, the usage is the result: stdout and success, as the other tools answer it.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
            PrintUsage(std::cout);
            return 0;
        }
    auto options = ParseArguments(argc, argv);
    if (!options) {
        PrintUsage(std::cerr);
        return ExitUsage;
    }
    const sigset_t stopSignals = BlockStopSignals();
    try {
        // Lives inside the try block, so when a later step throws, unwinding destroys it and its
        // temporary folder is removed before the error is printed.
        emulator::TEmulator server;
        // The record file is set before Start so that the first request is already recorded, and
        // the idle time because it takes effect only at the next Start.
        if (!options->RecordFile.empty())
            server.SetRecordFile(options->RecordFile);
        if (options->IdleClose)
            server.SetIdleClose(*options->IdleClose);
        server.Start(options->Port);
        // The demo's initial redirect address is the site host's /home, and this server is that host.
        if (!options->RedirectUriGiven)
            options->OAuth.RedirectUri = server.BaseUrl() + "/home";
        server.EnableOAuth(options->OAuth);
        server.EnableApi(options->Api);
        if (options->MisskeyGiven)
            server.EnableMisskey(options->Misskey);
        if (options->BlueskyGiven)
            server.EnableBluesky(options->Bluesky);
        server.SetBodyBandwidth(options->BodyBandwidth);
        for (const auto& [path, fault] : options->Faults)
            server.InjectFault(path, fault);
        // Printed last, so whoever waits for this line finds endpoints and faults in place.
        // std::endl flushes it; otherwise it could sit in the buffer of a piped stdout while main
        // sleeps below.
        std::cout << "listening on " << server.BaseUrl() << " ca=" << server.CaFile() << std::endl;
        int received = 0;
        // A signal that came during set-up has stayed pending and is picked up here at once. Which
        // of the two arrived makes no difference.
        sigwait(&stopSignals, &received);
        server.Stop();
    } catch (const std::exception& error) {
        // Goes to stderr, leaving stdout to the listening line.
        std::cerr << "wrenpost-emulator: " << error.what() << std::endl;
        return ExitFailure;
    }
    return 0;
}

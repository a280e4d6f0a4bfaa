/*
 * Turns the command line into a TFeedEmulatorOptions and prints the usage text. The parser walks
 * argv once, taking each option but help together with the word after it, and throws EUsageError
 * at the first fault, so a caller gets complete options or none. A check that involves two options
 * waits until the walk is over, because options may come in any order. Options not given keep the
 * initialisers of the settings types.
 */
#include "FeedEmulatorOptions.h"

#include <set>
#include <string_view>

namespace feedemulator {
namespace {

// One day, 86400000 ms. That has eight digits, so the nine-digit limit in ParseMs does not cut
// into the range.
constexpr long long LongestMs = 24LL * 60 * 60 * 1000;

// The length check keeps std::stoll from overflowing. 100000000 has nine digits, gets through it
// and is then refused as out of range. Both bounds are allowed values; lowest is 1 unless the
// caller passes 0.
std::chrono::milliseconds ParseMs(const std::string& option, const std::string& text, long long lowest = 1)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw EUsageError(option + ": not a number of milliseconds: " + text);
    const long long ms = std::stoll(text);
    if (ms < lowest || ms > LongestMs)
        throw EUsageError(option + ": out of range (" + std::to_string(lowest) + ".." + std::to_string(LongestMs) +
                          "): " + text);
    return std::chrono::milliseconds(ms);
}

} // namespace

void PrintFeedEmulatorUsage(std::ostream& out)
{
    // A default-constructed object supplies the key, interval and deadline printed below, so they
    // follow any change to the initialisers. The pace default of 1000 is plain text and has to be
    // kept in step by hand.
    const TFeedEmulatorSettings defaults;
    out << "usage: wrenpost-feed-emulator [--dmdata-key K] [--ping-interval MS] [--pong-deadline MS]\n"
           "                              [--record FILE] [--replay FILE] [--pace MS|captured]\n"
           "                              [--p2pquake-replay FILE] [--print-p2pquake EVENTID]\n"
           "Serves DMDATA.JP's API v2 (REST and a WebSocket per region) and P2P地震情報's API v2 over\n"
           "TLS on 127.0.0.1 until SIGINT or SIGTERM, and prints one line once it accepts connections:\n"
           "  listening dmdata-api=https://127.0.0.1:P dmdata-ws=wss://127.0.0.1:P0,wss://127.0.0.1:P1\n"
           "            p2pquake=https://127.0.0.1:P2 ca=PATH\n"
           "  --dmdata-key K          the API key DMDATA accepts (default "
        << defaults.DmdataKey
        << ")\n"
           "  --ping-interval MS      DMDATA's ping interval (default "
        << defaults.PingInterval.count()
        << ")\n"
           "  --pong-deadline MS      a ping unanswered this long closes with 4891 (default "
        << defaults.PongDeadline.count()
        << ")\n"
           "  --record FILE           append every request and connection event as a JSON line\n"
           "  --replay FILE           a DMDATA capture (one JSON line each) for the replay and send commands\n"
           "  --pace MS|captured      the replay's pause between telegrams, or the capture's own gaps up\n"
           "                          to 5 s (default 1000)\n"
           "  --p2pquake-replay FILE  P2P objects, a JSON array or one a line, for the p2p command\n"
           "  --print-p2pquake ID     print the --replay telegrams of earthquake ID as P2P objects (code\n"
           "                          556), one a line, and end\n"
           "Commands on standard input, one a line, done in order:\n"
           "  replay                  send the --replay telegrams at the pace\n"
           "  send N                  send the N-th (0-based) --replay telegram\n"
           "  p2p N                   push the N-th --p2pquake-replay object\n"
           "  drop dmdata [REGION]    end DMDATA connections (region 0 tokyo, 1 osaka) without a close frame\n"
           "  drop p2pquake           end the P2P connections likewise\n"
           "  ping off|on             stop or resume DMDATA's pings\n"
           "  ignore-pongs N          take the next N pongs for missing ones\n"
           "  garbage                 send a frame that is not JSON on every DMDATA connection\n"
           "  oversized               send a data frame over 16 MiB on every DMDATA connection\n"
           "  history429 N            answer the next N history requests with 429\n"
           "  wait-connections N      read no further command until N DMDATA connections are open\n";
}

TFeedEmulatorOptions ParseFeedEmulatorOptions(int argc, const char* const* argv)
{
    TFeedEmulatorOptions options;
    std::set<std::string> seen;
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Help takes no value and does not end the walk: a bad option after it still throws. It is
        // handled before the duplicate check, so giving it twice is allowed.
        if (option == "--help" || option == "-h") {
            options.Help = true;
            continue;
        }
        // insert() reports false when the name is already in the set, so a repeated option is an
        // error instead of quietly replacing the first value.
        if (!seen.insert(option).second)
            throw EUsageError(option + " given twice");
        // Checked before the value is looked for, so a mistyped last option is reported as
        // unknown, not as lacking a value. This list and the chain below must agree: the chain
        // names every option but --pace, and a name added only here would be read as a pace.
        const bool known = option == "--dmdata-key" || option == "--ping-interval" || option == "--pong-deadline" ||
                           option == "--record" || option == "--replay" || option == "--pace" ||
                           option == "--p2pquake-replay" || option == "--print-p2pquake";
        if (!known)
            throw EUsageError("unknown option " + option);
        if (i + 1 >= argc)
            throw EUsageError(option + " needs a value");
        // The next word is the value whatever it looks like: "--record --replay" records to a file
        // named "--replay". The increment makes the loop step over it.
        const std::string value = argv[++i];
        // An empty value counts as missing. The check after the loop relies on this, since it
        // reads an empty field as an option not given.
        if (value.empty())
            throw EUsageError(option + " needs a value");
        if (option == "--dmdata-key") {
            options.Settings.DmdataKey = value;
        } else if (option == "--ping-interval") {
            options.Settings.PingInterval = ParseMs(option, value);
        } else if (option == "--pong-deadline") {
            options.Settings.PongDeadline = ParseMs(option, value);
        } else if (option == "--record") {
            options.Settings.RecordFile = value;
        } else if (option == "--replay") {
            options.Replay = value;
        } else if (option == "--p2pquake-replay") {
            options.P2pquakeReplay = value;
        } else if (option == "--print-p2pquake") {
            options.PrintP2pquake = value;
        } else if (value == "captured") {
            options.Pace.Kind = TReplayPace::TKind::Captured;
        } else {
            options.Pace.Kind = TReplayPace::TKind::Fixed;
            // Zero is allowed here, unlike for the ping options, so "--pace 0" asks for no pause
            // between telegrams.
            options.Pace.Pause = ParseMs(option, value, 0);
        }
    }
    // Done after the loop so that --print-p2pquake may stand before --replay. It applies alongside
    // --help too.
    if (!options.PrintP2pquake.empty() && options.Replay.empty())
        throw EUsageError("--print-p2pquake needs --replay");
    return options;
}

} // namespace feedemulator

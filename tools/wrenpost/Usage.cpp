/*
 * Holds the help texts and prints the one asked for, either for the whole program or for a single
 * command. PrintUsage does the lookup and writes to whatever stream the caller gives. UsageError
 * uses it with stderr and adds the exit code, so a command can return its result directly.
 */
#include "Usage.h"

#include "ExitCodes.h"

#include <iostream>
#include <map>

namespace {

// Adjacent literals are joined into one string, so every line needs its own \n. The option lists
// here repeat those in Commands below, and both must change together.
const char* const Program =
    "usage: wrenpost [--tokens DIR] COMMAND [ARGS...]\n"
    "       wrenpost --help | --version\n"
    "commands:\n"
    "  init [options]   store credentials and settings in the token documents (init --help)\n"
    "  authorize1       OAuth 1.0a: prints the page to open, reads the PIN\n"
    "  authorize2       OAuth 2.0: prints the page to open, reads the redirected address\n"
    "  post TEXT [--media FILE] [--animated-gif] [--async-upload] [--media-api v1.1|v2] [--retry N]\n"
    "                   post a tweet; the service's answer on stdout\n"
    "  me               which account the OAuth 2.0 tokens belong to\n"
    "  get URL          one GET through the library; the body on stdout\n"
    "COMMAND --help shows one command's usage.\n"
    "The token documents v1_Tokens.json and v2_Tokens.json live in DIR (default: here).\n";

// These numbers are plain text, not tied to the constants the code returns. RunPost and
// RunWorkerCall also return 1 and 2 as bare literals, so a changed meaning has to be carried
// through by hand in all these places.
const char* const ExitCodesText = "exit codes:\n"
                                  "  0  a result came\n"
                                  "  1  no result came (the log lines on stderr say why)\n"
                                  "  2  wrong usage\n"
                                  "  3  post: the tweet went out without its media, because the upload failed\n"
                                  "  4  the token documents are missing, unreadable or lack what the command needs;\n"
                                  "     nothing was sent\n"
                                  "  5  the service refused (an answer outside 200-299); its answer is on stdout\n";

// Keyed by the command word as the user types it. The texts repeat facts held elsewhere: the range
// 0 to 2 of --retry follows MostRetries in PostCommands.cpp, and the two file names in the general
// text follow the constants in TokenFolder.cpp.
const std::map<std::string, const char*> Commands = {
    {"init", "usage: wrenpost [--tokens DIR] init [--consumer-key K] [--consumer-secret S|-] [--client-id ID]\n"
             "       [--client-secret S|-] [--scopes \"A B\"] [--redirect-url URL] [--challenge-method S256|plain]\n"
             "Stores the given values in the token documents, keeping the tokens they hold.\n"
             "A secret given as - is read as one line from standard input.\n"},
    {"authorize1", "usage: wrenpost [--tokens DIR] authorize1\n"
                   "OAuth 1.0a PIN flow: prints the page to open on stdout, then reads the PIN from stdin.\n"
                   "Needs the consumer key and secret (init).\n"},
    {"authorize2", "usage: wrenpost [--tokens DIR] authorize2\n"
                   "OAuth 2.0 with PKCE: prints the page to open on stdout, then reads the address you were sent\n"
                   "to from stdin. Needs the client ID and redirect URL (init).\n"},
    {"post", "usage: wrenpost [--tokens DIR] post TEXT [--media FILE] [--animated-gif] [--async-upload]\n"
             "                                     [--media-api v1.1|v2] [--retry N]\n"
             "Posts a tweet with the OAuth 2.0 tokens; media go up with the OAuth 1.0a tokens.\n"
             "  --media FILE      a picture, animated GIF or MP4 video to attach\n"
             "  --animated-gif    upload a GIF as an animation (in segments)\n"
             "  --async-upload    send the segments of a large file in parallel\n"
             "  --media-api V     the media upload protocol (default: WRENPOST_MEDIA_API, else v1.1)\n"
             "  --retry N         send a post that got no answer up to N (0 to 2) more times\n"
             "On a terminal, a media upload shows its progress on stderr.\n"},
    {"me", "usage: wrenpost [--tokens DIR] me\n"
           "Prints which account the OAuth 2.0 tokens belong to.\n"},
    {"get", "usage: wrenpost get URL\n"
            "One GET through the library's HTTP session; the body on stdout.\n"},
};

} // namespace

// The general text and the exit codes are printed together, and only for an empty command; the
// usage of a single command leaves the exit codes out.
bool PrintUsage(std::ostream& out, const std::string& command)
{
    if (command.empty()) {
        out << Program << ExitCodesText;
        return true;
    }
    const auto found = Commands.find(command);
    // Nothing has been written to the stream at this point, so the caller is free to print its own
    // message about the unknown command.
    if (found == Commands.end())
        return false;
    out << found->second;
    return true;
}

// The result of PrintUsage is not passed on: the exit code is the same whether or not the command
// has a text. Callers pass the key of their own entry, as RunPost does with "post".
int UsageError(const std::string& command)
{
    PrintUsage(std::cerr, command);
    return ExitUsage;
}

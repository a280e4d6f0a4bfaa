/*
 * Turns command lines into calls on the emulator. Run splits a line into words, picks a branch by
 * the first one, and checks the word count and any number before it calls FEmulator, so a refused
 * line changes nothing. Numbers index the telegrams and P2P objects handed over at construction,
 * which stay the same from then on. Run gives an empty string both for a command carried out and
 * for a blank line, and wait-connections is the command that holds the caller until other threads
 * or clients have acted.
 */
#include "FeedEmulatorCommands.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace feedemulator {
namespace {

// At most nine digits are taken, so the value also fits the int that callers cast it to: 999999999
// is below 2147483647. The digit check refuses signs and blanks, so std::stoll cannot throw here
// and a result is zero or more.
std::optional<long long> Number(const std::string& text)
{
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return std::stoll(text);
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

// The first character that is not white space decides the form: '[' means one JSON array, anything
// else one text a line. Only the array is parsed here; lines are kept as they stand. An empty file
// gives an empty list.
std::vector<std::string> LoadP2pquakeObjects(const std::filesystem::path& file)
{
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> objects;
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text[first] == '[') {
        // With exceptions turned off, broken JSON comes back as a discarded value, which
        // is_array() refuses as well. The ordered type keeps each object's keys in file order when
        // it is dumped again.
        const auto array = nlohmann::ordered_json::parse(text, nullptr, false);
        if (!array.is_array())
            throw std::runtime_error(file.string() + ": not a JSON array");
        for (const auto& object : array)
            objects.push_back(object.dump());
        return objects;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.find_first_not_of(" \t\r") != std::string::npos)
            objects.push_back(line);
    return objects;
}

// The emulator and the stop flag are held by reference and must outlive this object; the two lists
// are moved in and owned.
TFeedEmulatorCommands::TFeedEmulatorCommands(TFeedEmulator& emulator, std::vector<TDmdataTelegram> replay,
                                             TReplayPace pace, std::vector<std::string> p2pquake,
                                             const std::atomic<bool>& stopping)
    : FEmulator(emulator), FReplay(std::move(replay)), FPace(pace), FP2pquake(std::move(p2pquake)), FStopping(stopping)
{}

std::string TFeedEmulatorCommands::Run(const std::string& line)
{
    const std::vector<std::string> words = Words(line);
    if (words.empty())
        return {};
    const std::string& command = words[0];
    // Empty both for a missing word and for one that is not a number, so callers need a single
    // check.
    const auto argument = [&words](std::size_t i) { return i < words.size() ? Number(words[i]) : std::nullopt; };
    if (command == "replay" && words.size() == 1) {
        if (FReplay.empty())
            return "replay: no --replay telegrams";
        FEmulator.ReplayDmdata(FReplay, FPace);
        return {};
    }
    if (command == "send" && words.size() == 2) {
        const auto n = argument(1);
        // With three telegrams, "send 2" is done and "send 3" refused; an empty list refuses every
        // index. !n has to come first, since *n may not be read from an empty optional.
        if (!n || *n >= static_cast<long long>(FReplay.size()))
            return "send: no telegram " + words[1] + " (the --replay file has " + std::to_string(FReplay.size()) + ")";
        FEmulator.SendDmdata(FReplay[static_cast<std::size_t>(*n)]);
        return {};
    }
    if (command == "p2p" && words.size() == 2) {
        const auto n = argument(1);
        if (!n || *n >= static_cast<long long>(FP2pquake.size()))
            return "p2p: no object " + words[1] + " (the --p2pquake-replay file has " +
                   std::to_string(FP2pquake.size()) + ")";
        FEmulator.SendP2pquake(FP2pquake[static_cast<std::size_t>(*n)]);
        return {};
    }
    if (command == "drop" && words.size() >= 2) {
        if (words[1] == "p2pquake" && words.size() == 2) {
            FEmulator.DropP2pquake();
            return {};
        }
        if (words[1] == "dmdata" && words.size() <= 3) {
            // Stays empty when the line names no region, which is how DropDmdata learns that none
            // was chosen.
            std::optional<int> region;
            if (words.size() == 3) {
                const auto n = argument(2);
                if (!n || *n > 1)
                    return "drop dmdata: the region is 0 or 1";
                region = static_cast<int>(*n);
            }
            FEmulator.DropDmdata(region);
            return {};
        }
    }
    if (command == "ping" && words.size() == 2 && (words[1] == "on" || words[1] == "off")) {
        FEmulator.SetPinging(words[1] == "on");
        return {};
    }
    if ((command == "ignore-pongs" || command == "history429" || command == "wait-connections") && words.size() == 2) {
        const auto n = argument(1);
        if (!n)
            return command + ": not a count: " + words[1];
        if (command == "ignore-pongs") {
            FEmulator.IgnorePongs(static_cast<int>(*n));
        } else if (command == "history429") {
            FEmulator.RefuseHistory(static_cast<int>(*n));
        } else {
            const auto open = [this] { return FEmulator.DmdataConnections(0) + FEmulator.DmdataConnections(1); };
            // Waits in slices of 100 ms so that FStopping is looked at between them; one unbounded
            // wait would keep the command thread from ending. The count is the sum over both
            // regions, so 2 is met by two connections in one region as well as by one in each.
            while (!FStopping && !FEmulator.WaitUntil([&] { return open() >= *n; }, std::chrono::milliseconds(100))) {
            }
        }
        return {};
    }
    if (command == "garbage" && words.size() == 1) {
        FEmulator.SendDmdataRaw("this is not JSON {");
        return {};
    }
    if (command == "oversized" && words.size() == 1) {
        FEmulator.SendDmdataRaw(TFeedEmulator::OversizedDmdataFrame());
        return {};
    }
    // Known commands also end here when their words do not fit, such as "replay now" or "ping
    // maybe".
    return "unknown command: " + line;
}

} // namespace feedemulator

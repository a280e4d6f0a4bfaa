// bridge_test_receiver.exe: plays the receiver for the bridge's end-to-end script under Wine.
// Commands on standard input, one a line, as seismoor-sim takes them on POSIX:
//   add RECORD | data | clear | areacode N | conditions W L | show | close | fatinit |
//   picture N FILE (copies FILE to UpImages\ImgN.png beside --app-dir) | wait-window
// Each command answers "ok" or "error: ..." on standard output; the block lives until the input ends.
#include "ReceiverPlay.h"
#include "platform/PeerMessageSender.h"
#include "quake/link/PeerMessages.h"
#include "quake/link/ProgramNames.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

namespace msg = tremlark::peer_message;
using bridgetest::TReceiverPlay;

// Base 0 lets the prefix choose: 16, 0x10 and 020 are the same number. Text left over, as in 12x,
// is refused, and stoull itself throws when there is no digit.
std::uint64_t Number(const std::string& text)
{
    std::size_t used = 0;
    const unsigned long long value = std::stoull(text, &used, 0);
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return value;
}

// Waits (deadline 60 s) for the bridge's window.
void WaitForWindow()
{
    // The steady clock keeps the deadline right when the system time is changed during the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FindWindowW(L"TMainForm", L"TremlarkForSeismoor")) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("no window TremlarkForSeismoor");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs one command and reports failure only by throwing; main turns the exception into the answer.
void Execute(TReceiverPlay& receiver, const std::filesystem::path& appDir, const std::string& line)
{
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    // The rest is kept uncut because a record may hold blanks: "add a  b" stores "a  b" with both
    // of them. The other commands take their arguments from the two words split off below.
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    std::istringstream words(rest);
    std::string first;
    std::string second;
    words >> first >> second;
    if (command == "add") {
        // This changes only the block; the bridge is told by a separate data command. In the same
        // way clear goes before fatinit.
        if (!receiver.Add(rest))
            throw std::runtime_error("the record does not fit");
    } else if (command == "data") {
        TReceiverPlay::Send(msg::Data);
    } else if (command == "clear") {
        receiver.Clear();
    } else if (command == "fatinit") {
        TReceiverPlay::Send(msg::FatInit);
    } else if (command == "areacode") {
        // Number runs before Send, so a missing or malformed argument answers an error and no
        // message goes out.
        TReceiverPlay::Send(msg::AreaCode, Number(first));
    } else if (command == "conditions") {
        TReceiverPlay::Send(msg::Conditions, Number(first), Number(second));
    } else if (command == "show") {
        TReceiverPlay::Send(msg::Show);
    } else if (command == "close") {
        TReceiverPlay::Send(msg::Close);
    } else if (command == "picture") {
        // Binary mode keeps the picture's bytes as they are; in text mode Windows would change
        // line ends and stop at a 0x1A byte, which a PNG signature contains.
        std::ifstream file(second, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot read " + second);
        TReceiverPlay::WritePicture(
            appDir, first, std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    } else if (command == "wait-window") {
        WaitForWindow();
    } else {
        throw std::invalid_argument("unknown command " + command);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--app-dir") != 0) {
        std::cerr << "usage: bridge_test_receiver --app-dir DIR   (commands on standard input)\n";
        return 2;
    }
    try {
        // The block is made before the first command is read and stays mapped until the input
        // ends. If it cannot be made, the program ends with 1 and answers no command.
        TReceiverPlay receiver(tremlark::SharedBlockName());
        for (std::string line; std::getline(std::cin, line);) {
            // getline takes off only the line feed; with a carriage return left on, "close" would
            // be an unknown command.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // An empty line gets no answer, so a script that counts answers must not count it.
            if (line.empty())
                continue;
            // The inner try keeps one failed command from ending the program and taking the block
            // away from the bridge.
            try {
                Execute(receiver, argv[2], line);
                // endl flushes each answer; without that, a script reading through a pipe could
                // wait for a line still held in the buffer.
                std::cout << "ok" << std::endl;
            } catch (const std::exception& e) {
                std::cout << "error: " << e.what() << std::endl;
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "bridge_test_receiver: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

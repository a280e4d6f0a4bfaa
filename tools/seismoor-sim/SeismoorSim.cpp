#include "SeismoorSim.h"

#include "PngWriter.h"
#include "quake/link/PeerMessages.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

namespace seismoorsim {
namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// A whole decimal or 0x-hexadecimal number no larger than `limit`.
std::optional<std::uint64_t> ParseNumber(const std::string& text, std::uint64_t limit)
{
    int base = 10;
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (error != std::errc() || end != digits.data() + digits.size() || value > limit)
        return std::nullopt;
    return value;
}

} // namespace

TSeismoorSim::TSeismoorSim(tremlark::TMMFileStringList& list, platform::TPeerMessageSender& sender,
                           std::filesystem::path appDir, std::ostream& errors)
    : FList(list), FSender(sender), FAppDir(std::move(appDir)), FErrors(errors)
{}

void TSeismoorSim::Run(std::istream& input)
{
    for (std::string line; std::getline(input, line);)
        Execute(line);
}

void TSeismoorSim::Execute(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    const std::vector<std::string> args = Words(rest);
    constexpr std::uint64_t Max16 = 0xFFFF;
    constexpr std::uint64_t Max32 = 0xFFFFFFFF;

    if (command.empty())
        return;
    if (command == "add")
        AddRecord(rest);
    else if (command == "data")
        Send(command, tremlark::peer_message::Data, 0, 0);
    else if (command == "show")
        Send(command, tremlark::peer_message::Show, 0, 0);
    else if (command == "close")
        Send(command, tremlark::peer_message::Close, 0, 0);
    else if (command == "clear") {
        // The receiver announces an emptied list so the poster starts counting from 0 again.
        FList.Clear();
        Send(command, tremlark::peer_message::FatInit, 0, 0);
    } else if (command == "areacode") {
        const auto code = args.size() == 1 ? ParseNumber(args[0], Max32) : std::nullopt;
        if (!code)
            return Fail(command, "expected one number from 0 to 4294967295: areacode N");
        Send(command, tremlark::peer_message::AreaCode, *code, 0);
    } else if (command == "conditions") {
        const auto magnitude = args.size() == 3 ? ParseNumber(args[0], Max16) : std::nullopt;
        const auto shindo = args.size() == 3 ? ParseNumber(args[1], Max16) : std::nullopt;
        const auto flags = args.size() == 3 ? ParseNumber(args[2], Max32) : std::nullopt;
        if (!magnitude || !shindo || !flags)
            return Fail(command,
                        "expected conditions MAG SHINDO FLAGS (MAG and SHINDO 0 to 65535, FLAGS 0 to 4294967295)");
        Send(command, tremlark::peer_message::Conditions, (*shindo << 16) | *magnitude, *flags);
    } else if (command == "image") {
        if (args.size() != 1)
            return Fail(command, "expected one image number: image N");
        try {
            WriteMapImage(FAppDir, args[0]);
        } catch (const std::exception& e) {
            Fail(command, e.what());
        }
    } else if (command == "sleep") {
        const auto milliseconds = args.size() == 1 ? ParseNumber(args[0], Max32) : std::nullopt;
        if (!milliseconds)
            return Fail(command, "expected one number of milliseconds: sleep MS");
        std::this_thread::sleep_for(std::chrono::milliseconds(*milliseconds));
    } else
        Fail(command, "unknown command (known: add, data, clear, areacode, conditions, show, close, image, sleep)");
}

void TSeismoorSim::AddRecord(const std::string& record)
{
    if (record.empty())
        return Fail("add", "empty record, nothing stored");
    const QString text = QString::fromStdString(record);
    if (FList.Add(text))
        return;
    if (FList.Count() >= tremlark::MMFileMaxCount)
        Fail("add", "the list already holds 31 texts; record dropped (use clear)");
    else
        Fail("add", "record not stored: it does not fit in the block, or the block is not available");
}

void TSeismoorSim::Send(const std::string& command, std::uint32_t message, std::uint64_t wParam, std::uint64_t lParam)
{
    try {
        FSender.Send(message, wParam, lParam);
    } catch (const std::exception& e) {
        Fail(command, std::string("message not delivered: ") + e.what());
    }
}

void TSeismoorSim::Fail(const std::string& command, const std::string& problem)
{
    FErrors << "seismoor-sim: " << command << ": " << problem << std::endl;
}

} // namespace seismoorsim

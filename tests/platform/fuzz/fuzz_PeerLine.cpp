// One line from a peer of the Unix socket, read as the listener reads it: either a message that
// writes back to a line reading the same, or a short printable reason for the log.
#include "PeerLine.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

bool Same(const platform::TPeerMessage& a, const platform::TPeerMessage& b)
{
    return a.Msg == b.Msg && a.WParam == b.WParam && a.LParam == b.LParam;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string reason;
    const std::optional<platform::TPeerMessage> message = platform::ParsePeerLine(line, reason);
    if (!message) {
        // The reason ends up in a log line: never empty, short, and free of control bytes.
        if (reason.empty() || reason.size() > 100)
            __builtin_trap();
        for (const char c : reason)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                __builtin_trap();
        return 0;
    }
    // The sender's decimal form and the hexadecimal form both read back as the same message.
    const std::string decimal =
        std::to_string(message->Msg) + ' ' + std::to_string(message->WParam) + ' ' + std::to_string(message->LParam);
    const std::string hex = Hex(message->Msg) + '\t' + Hex(message->WParam) + ' ' + Hex(message->LParam) + '\r';
    for (const std::string& again : {decimal, hex}) {
        std::string againReason;
        const std::optional<platform::TPeerMessage> reread = platform::ParsePeerLine(again, againReason);
        if (!reread || !Same(*reread, *message))
            __builtin_trap();
    }
    return 0;
}

// libFuzzer entry: any bytes as one object pushed on P2P's WebSocket and as a history answer.
#include "quake/feed/P2pquakeMessage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace {

void CheckReport(const tremlark::feed::TP2pquakeItem& item)
{
    // A report is always one record line of 21 fields.
    if (item.Report && (item.Report->Line.count(u',') != 20 || item.Report->Line.contains(u'\n')))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const tremlark::feed::TFeedReaderOptions options{350};
    try {
        CheckReport(tremlark::feed::ReadP2pquakeMessage(text, options));
    } catch (const std::runtime_error&) {
        // The documented way to refuse a message; anything else escaping is a fault.
    }
    try {
        int skipped = 0;
        for (const tremlark::feed::TP2pquakeItem& item : tremlark::feed::ReadP2pquakeHistory(text, options, &skipped))
            CheckReport(item);
    } catch (const std::runtime_error&) {
    }
    return 0;
}

// libFuzzer entry: any bytes as a frame of DMDATA's WebSocket. The first byte chooses how they
// arrive: as the frame itself, as the JSON document of a data frame's plain body, or as the gzip
// stream of a base64 body, so that the document reader and the inflater are reached too.
#include "quake/feed/DmdataFrame.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

QByteArray DataFrame(const QByteArray& body, const char* compression, const char* encoding)
{
    nlohmann::json frame = {
        {"type", "data"},
        {"version", "2.0"},
        {"classification", "eew.forecast"},
        {"id", "fuzz"},
        {"head", {{"type", "VXSE45"}}},
        {"format", "json"},
        {"encoding", encoding},
        {"body", body.toStdString()},
    };
    frame["compression"] = compression ? nlohmann::json(compression) : nlohmann::json(nullptr);
    return QByteArray::fromStdString(frame.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    QByteArray frame;
    switch (data[0] % 3) {
    case 0:
        frame = rest;
        break;
    case 1:
        frame = DataFrame(rest, nullptr, "utf-8");
        break;
    default:
        frame = DataFrame(rest.toBase64(), "gzip", "base64");
        break;
    }
    try {
        const tremlark::feed::TDmdataFrame read = tremlark::feed::ReadDmdataFrame(frame, {390});
        // A report is always one record line of 21 fields.
        if (read.Report && (read.Report->Line.count(u',') != 20 || read.Report->Line.contains(u'\n')))
            __builtin_trap();
        (void)tremlark::feed::DmdataPong(read.PingId);
    } catch (const std::runtime_error&) {
        // The documented way to refuse a frame; anything else escaping is a fault.
    }
    return 0;
}

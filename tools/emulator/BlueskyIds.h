#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace emulator {

// The content codecs a CID names: a blob's raw bytes, a record's encoded form.
enum class TCidCodec : std::uint8_t
{
    Raw = 0x55,
    DagCbor = 0x71
};

// A CIDv1 of SHA-256 over the bytes, in base32 as the service writes them ("bafkrei...").
std::string ContentId(std::string_view bytes, TCidCodec codec);

// Whether text is a record key in the timestamp form: 13 characters of the sortable base32
// alphabet, the first no higher than "j" (the top bit clear).
bool IsRecordKey(std::string_view text);

// Record keys in the service's timestamp form: 13 characters that sort by creation time, each one
// after the last even within one microsecond. Every member may be called from any thread.
class TRecordKeys
{
public:
    std::string Next(std::chrono::system_clock::time_point now);

private:
    std::mutex FMutex;
    std::uint64_t FLast = 0;
};

} // namespace emulator

#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

namespace quakefuzz {

// Fuzzer bytes as a record text: an even first byte reads the rest as UTF-8, an odd one as raw
// UTF-16 code units (lone surrogates included).
QString TextFrom(const std::uint8_t* data, std::size_t size);

// Logs go nowhere and the clock stands still, so runs are fast and repeatable.
void PrepareProcess();

} // namespace quakefuzz

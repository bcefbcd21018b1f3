// CRC-32 of the reflected polynomial 0xEDB88320 (the CRC of yEnc, zip and
// gzip).  The bulk form runs on a packaged carry-less-multiply
// implementation; the table is kept for byte-at-a-time users such as the
// yEnc encoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varn {

// The byte table of the reflected polynomial 0xEDB88320.
extern const std::uint32_t gYENC_CRC_TAB[256];

// Continues a finished CRC-32 (0 for no data yet) over length more bytes and
// answers the finished CRC of everything so far.
std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length);

// The same, one byte at a time through the table: the reference the fast
// form is checked against.
std::uint32_t Crc32UpdateTable(std::uint32_t crc, const void* data, std::size_t length);

}  // namespace varn

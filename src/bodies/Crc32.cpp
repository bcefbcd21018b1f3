#include "bodies/Crc32.h"

#include <array>

#include <isa-l/crc.h>

namespace varn {

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

const std::uint32_t gYENC_CRC_TAB[256] = {
#define ROW(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], \
               kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    ROW(0), ROW(8), ROW(16), ROW(24), ROW(32), ROW(40), ROW(48), ROW(56),
    ROW(64), ROW(72), ROW(80), ROW(88), ROW(96), ROW(104), ROW(112), ROW(120),
    ROW(128), ROW(136), ROW(144), ROW(152), ROW(160), ROW(168), ROW(176), ROW(184),
    ROW(192), ROW(200), ROW(208), ROW(216), ROW(224), ROW(232), ROW(240), ROW(248),
#undef ROW
};

std::uint32_t Crc32Update(std::uint32_t crc, const void* data, std::size_t length)
{
    if (length == 0)
        return crc;
    // ISA-L's reflected gzip CRC folds with VPCLMULQDQ where the processor
    // has it; it takes and answers finished CRCs, so runs chain directly.
    // Its length is 64-bit, so no splitting is needed.
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), length);
}

std::uint32_t Crc32UpdateTable(std::uint32_t crc, const void* data, std::size_t length)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint32_t c = ~crc;
    for (std::size_t i = 0; i < length; ++i)
        c = (c >> 8) ^ kTable[(c ^ p[i]) & 0xFF];
    return ~c;
}

}  // namespace varn

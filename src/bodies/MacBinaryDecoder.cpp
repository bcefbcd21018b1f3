/*
 * Recognises Macintosh wrappers by fixed bytes, lengths and checksums, and reads big-endian fields
 * through two small helpers. Two lookup tables are built at compile time: one marks the bytes a
 * BinHex line may hold, the other drives the CRC that the MacBinary header check compares with the
 * stored one. The AppleSingle and AppleDouble reader walks the entry table to the Finder codes,
 * checking bounds before each read.
 */
#include "bodies/MacBinaryDecoder.h"

#include <array>
#include <cstring>

namespace varn {

namespace {

constexpr char kBinHexAlphabet[] =
    "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";

constexpr std::array<bool, 256> MakeBinHexTable()
{
    std::array<bool, 256> t{};
    // The bound i + 1 leaves out the string's terminating NUL, so a NUL byte does not pass as
    // BinHex.
    for (std::size_t i = 0; i + 1 < sizeof kBinHexAlphabet; ++i)
        t[static_cast<unsigned char>(kBinHexAlphabet[i])] = true;
    t[':'] = true;
    return t;
}
constexpr std::array<bool, 256> kBinHexOrColon = MakeBinHexTable();

constexpr std::array<std::uint16_t, 256> MakeCRC16Table()
{
    std::array<std::uint16_t, 256> t{};
    // Each entry is the CRC of one byte value: for i = 1, seven shifts take 0x0100 to 0x8000, and
    // the eighth drops the top bit and leaves 0x1021.
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
        t[i] = c;
    }
    return t;
}
constexpr std::array<std::uint16_t, 256> kCRC16 = MakeCRC16Table();

std::uint32_t Big32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::uint16_t Big16(const unsigned char* p)
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

bool BinHexDecoder::IsBinHexLine(const char* line, std::size_t length)
{
    if (!line)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!kBinHexOrColon[static_cast<unsigned char>(line[i])])
            return false;
    return true;
}

DecodeLineResult BinHexDecoder::Decode(const char* line, std::size_t length)
{
    if (!line || length == 0 || line[0] == '\r' || line[0] == '\n')
        return kDecodeGoOn;
    // The "--- " test can only succeed here because the blank is not in the alphabet; a bare "---"
    // passes as BinHex. CR and LF are not in it either, so a line must come without its line end.
    if (!IsBinHexLine(line, length))
        return (length >= 4 && std::memcmp(line, "--- ", 4) == 0) ? kDecodeSizeMismatch : kDecodeEnd;
    return kDecodeGoOn;
}

void BinHexDecoder::SetFilenameFromSubject(const unsigned char* name)
{
    if (!name) {
        fFileName[0] = 0;
        return;
    }
    // The length byte is at most 255, so at most 256 bytes are copied, which is exactly the size
    // of fFileName.
    std::memcpy(fFileName, name, std::size_t(name[0]) + 1);
}

DecodeLineResult AppleFileDecoder::GetFileInfo(const void* data, std::size_t length, OSType* type,
                                               OSType* creator)
{
    constexpr std::size_t kHeader = 26;  // magic, version, 16 filler bytes, entry count
    constexpr std::size_t kEntry = 12;
    if (!data || length < kHeader)
        return kDecodeError;
    const auto* p = static_cast<const unsigned char*>(data);
    const std::uint32_t magic = Big32(p);
    if ((magic != 0x00051600 && magic != 0x00051607) || Big32(p + 4) != 0x00020000)
        return kDecodeError;
    const std::size_t entries = Big16(p + 24);
    // Dividing the space left avoids multiplying an unchecked count: 50 bytes of data leave 24
    // after the header, room for two entries.
    if (entries > (length - kHeader) / kEntry)
        return kDecodeError;  // the entry table runs past the data
    for (std::size_t i = 0; i < entries; ++i) {
        const unsigned char* e = p + kHeader + i * kEntry;
        if (Big32(e) != 9)
            continue;
        // 64-bit values keep offset + 8 from wrapping when the offset is near the 32-bit limit.
        // Only the first eight bytes of the entry are read, so only those must lie within the
        // data.
        const std::uint64_t offset = Big32(e + 4);
        const std::uint64_t size = Big32(e + 8);
        if (size < 8 || offset + 8 > length)
            return kDecodeError;
        if (type)
            *type = Big32(p + offset);
        if (creator)
            *creator = Big32(p + offset + 4);
        return kDecodeGoOn;
    }
    return kDecodeError;
}

MacBinaryDecoder::MacBinaryDecoder(const std::filesystem::path& folder, bool keepResources,
                                   bool keepInfo)
    : fFolder(folder), fKeepResources(keepResources), fKeepInfo(keepInfo)
{
}

DecodeLineResult MacBinaryDecoder::DecodeBuffer(const void*, std::size_t)
{
    return kDecodeError;
}

std::uint16_t MacBinaryDecoder::CRC16(const void* data, std::size_t length)
{
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCRC16[((crc >> 8) ^ p[i]) & 0xFF]);
    return crc;
}

bool MacBinaryDecoder::IsValidMacBinary(const void* header, std::size_t length, std::int16_t* version)
{
    if (version)
        *version = -1;
    if (!header || length < 128)
        return false;
    const auto* h = static_cast<const unsigned char*>(header);
    if (h[0] != 0 || h[74] != 0 || h[82] != 0 || Big16(h + 126) != 0)
        return false;
    if (h[1] < 1 || h[1] > 63 || Big16(h + 120) != 0 || h[123] != 0x81)
        return false;
    // The checksum covers bytes 0 to 123 and is stored big-endian in the two bytes after them.
    if (CRC16(h, 124) != Big16(h + 124))
        return false;
    // A header with a good checksum still fails if neither version matches; 0x82 also needs the
    // "mBIN" mark and a name shorter than 32 bytes.
    std::int16_t v = -1;
    if (h[122] == 0x81)
        v = 1;
    else if (h[122] == 0x82 && std::memcmp(h + 102, "mBIN", 4) == 0 && h[1] < 32)
        v = 2;
    if (version)
        *version = v;
    return v > 0;
}

}  // namespace varn

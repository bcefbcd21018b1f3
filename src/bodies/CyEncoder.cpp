/*
 * Turns a file into yEnc text, part by part, into buffers the caller supplies. For each part
 * BeginPart fixes the byte range and writes the header, Encode is called until the part is done,
 * and EndPart writes the trailer from the CRC gathered on the way. The range, the CRC and the
 * output column live in the object between calls, so the calls must keep this order. PreEncode
 * resets them for a new run.
 */
#include "bodies/CyEncoder.h"

#include "bodies/Crc32.h"
#include "foundation/TextUtilities.h"
#include "platform/UserDefaultsStore.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace varn {

namespace {

// Output characters escaped wherever they stand: NUL, TAB, LF, CR, '.' and
// '='.  TAB and '.' are escaped too so that no server strips or doubles
// them.
constexpr std::array<bool, 256> MakeEscapeTable()
{
    std::array<bool, 256> table{};
    table[0] = table['\t'] = table['\n'] = table['\r'] = table['.'] = table['='] = true;
    return table;
}
constexpr std::array<bool, 256> kAlwaysEscaped = MakeEscapeTable();

}  // namespace

std::uint64_t CyEncoder::MaxPartBytes()
{
    const auto& defaults = platform::UserDefaultsStore::Standard();
    std::int64_t kilobytes = 0;
    if (defaults.ObjectForKey("MaxPartLength"))
        kilobytes = defaults.IntegerForKey("MaxPartLength");
    if (kilobytes <= 0)
        kilobytes = 400;
    return static_cast<std::uint64_t>(kilobytes) * 1024;
}

void CyEncoder::PreEncode()
{
    CEncoder::PreEncode();
    // With fPartEnd at 0 no part is open: Encode called before BeginPart finds itself at the end
    // and writes nothing.
    fCRC = 0;
    fPartDone = false;
    fPartBegin = 1;
    fPartEnd = 0;
    fColumn = 0;
}

std::uint64_t CyEncoder::GetEncodedSize()
{
    const std::uint64_t size = GetKnownFileSize();
    // An estimate, since the number of escapes depends on the data. 1280 bytes with an 8-byte name
    // give 1280 + 50 + 8 + 67 = 1405.
    return size + 5 * (size / 128) + GetSafeFileName().size() + 67;
}

void CyEncoder::DetermineEndOffset(std::uint16_t part, std::uint16_t total)
{
    // The end is inclusive, hence the - 1: with 400 kilobytes a first part runs from 1 to 409600
    // and the next begins at 409601. The last part takes whatever is left, however much that is.
    if (part >= total)
        fPartEnd = GetRawSize();
    else
        fPartEnd = fPartBegin + MaxPartBytes() - 1;
    // Never promise bytes the open file does not hold.
    if (fPartEnd > fBytesToEncode)
        fPartEnd = fBytesToEncode;
}

std::size_t CyEncoder::BeginPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room)
{
    if (!IsOpen() || buffer == nullptr)
        throw OSErr(kNilPointerErr);
    fCRC = 0;
    fPartDone = false;
    fColumn = 0;
    // The read position counts from 0 and the part's offsets from 1. This must be set before
    // DetermineEndOffset, which adds the part size to it.
    fPartBegin = GetPosition() + 1;
    DetermineEndOffset(part, total);
    char head[160];
    char tail[64] = "\r\n";
    int headLength;
    // A post of one part gets no "=ypart" line, so its tail stays the bare CR LF that ends the
    // "=ybegin" line.
    if (total < 2) {
        headLength = std::snprintf(head, sizeof head, "=ybegin line=%d size=%" PRIu64 " name=", kLineLength,
                                   fBytesToEncode);
    } else {
        headLength = std::snprintf(head, sizeof head, "=ybegin part=%d total=%d line=%d size=%" PRIu64 " name=",
                                   int(part), int(total), kLineLength, fBytesToEncode);
        std::snprintf(tail, sizeof tail, "\r\n=ypart begin=%" PRIu64 " end=%" PRIu64 "\r\n", fPartBegin, fPartEnd);
    }
    const std::size_t fixed = static_cast<std::size_t>(headLength) + std::strlen(tail);
    // The fixed text must fit whole; only the name may be cut, to the room that remains.
    if (fixed > room)
        throw OSErr(kParamErr);
    const std::string name = GetSafeFileName();
    const std::size_t nameLength = Utf8CutLength(name.data(), name.size(), room - fixed);
    std::memcpy(buffer, head, static_cast<std::size_t>(headLength));
    std::memcpy(buffer + headLength, name.data(), nameLength);
    std::memcpy(buffer + headLength + nameLength, tail, std::strlen(tail));
    return fixed + nameLength;
}

std::size_t CyEncoder::Encode(char* buffer, std::size_t room)
{
    if (!IsOpen() || buffer == nullptr || fPartDone)
        return 0;
    auto* out = reinterpret_cast<unsigned char*>(buffer);
    std::size_t written = 0;
    int column = fColumn;
    // One byte can need four characters: an escape pair and the CR LF that closes the line after
    // it.
    while (written + 4 <= room) {
        const std::uint64_t position = GetPosition();
        if (position >= fPartEnd || fBytesRemaining == 0) {
            // Only an open line is closed here. A part that ends exactly at a full line has its CR
            // LF already, and a second one would add an empty line.
            if (column > 0) {
                out[written++] = '\r';
                out[written++] = '\n';
                column = 0;
            }
            fPartDone = true;
            break;
        }
        const std::uint64_t partLeft = fPartEnd - position;
        const std::size_t got = Fill(static_cast<std::size_t>(std::min<std::uint64_t>(partLeft, kChunk)));
        if (got == 0)
            continue;  // the data ended early: the part ends here
        // The byte of this chunk that is the part's last, if it is in it.
        const std::uint64_t dataLeft = std::min(partLeft, fBytesRemaining);
        // Index of the part's last byte within this chunk. With 100 bytes left and 100 read it is
        // 99; when the part goes on past the chunk it is got, an index the loop never reaches.
        const std::size_t last = dataLeft <= got ? static_cast<std::size_t>(dataLeft - 1) : got;
        const unsigned char* in = Data();
        std::size_t i = 0;
        for (; i < got && written + 4 <= room; ++i) {
            // The sum wraps at 256: an input byte of 214 becomes 0, which is in the table and goes
            // out as "=@".
            const unsigned char c = static_cast<unsigned char>(in[i] + 42);
            // A blank opening or closing a line is escaped as well: servers
            // that strip trailing white space would lose it.
            if (kAlwaysEscaped[c] || (c == ' ' && (column == 0 || column == kLineLength - 1 || i == last))) {
                out[written] = '=';
                out[written + 1] = static_cast<unsigned char>(c + 64);
                written += 2;
                column += 2;
            } else {
                out[written++] = c;
                ++column;
            }
            // An escape pair is never split, so a line may reach 129 columns when the pair starts
            // in the last one.
            if (column >= kLineLength) {
                out[written++] = '\r';
                out[written++] = '\n';
                column = 0;
            }
        }
        // The CRC covers the input bytes, not the encoded ones, and just the i bytes really
        // encoded. The rest of the chunk is not consumed and is read again by the next call.
        fCRC = Crc32Update(fCRC, in, i);
        Consume(i);
        if (i < got)
            break;
    }
    // Kept so that the next call continues the same output line; a break in the buffers leaves no
    // mark in the text.
    fColumn = column;
    return written;
}

std::size_t CyEncoder::EndPart(std::uint16_t part, std::uint16_t total, char* buffer, std::size_t room)
{
    if (buffer == nullptr)
        throw OSErr(kNilPointerErr);
    char line[128];
    int length;
    // A single part reports the whole file's size and "crc32"; a part of several reports its own
    // length and "pcrc32". An end before the begin, as for an empty part, counts as length 0.
    if (total < 2)
        length = std::snprintf(line, sizeof line, "=yend size=%" PRIu64 " crc32=%08" PRIx32 " \r\n", fBytesToEncode,
                               fCRC);
    else
        length = std::snprintf(line, sizeof line, "=yend size=%" PRIu64 " part=%d pcrc32=%08" PRIx32 " \r\n",
                               fPartEnd >= fPartBegin ? fPartEnd - fPartBegin + 1 : 0, int(part), fCRC);
    if (static_cast<std::size_t>(length) > room)
        throw OSErr(kParamErr);
    std::memcpy(buffer, line, static_cast<std::size_t>(length));
    // Cleared only once the trailer is written, so after a throw for lack of room the call can be
    // repeated with a larger buffer.
    fPartDone = false;
    return static_cast<std::size_t>(length);
}

bool CyEncoder::IsPartDone(std::uint64_t* left) const
{
    if (left != nullptr) {
        const std::uint64_t position = GetPosition();
        *left = fPartDone || position >= fPartEnd ? 0 : fPartEnd - position;
    }
    return fPartDone;
}

}  // namespace varn

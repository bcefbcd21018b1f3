/*
 * Writes a file as uuencoded text into buffers the caller supplies, resuming where the previous
 * call stopped. PreEncode resets the state, and Encode then moves through the begin line, the data
 * lines and the end lines, each written whole or left for a later call. The inherited Fill, Data
 * and Consume supply the input, and only bytes whose line was written are consumed.
 */
#include "bodies/CUUEncoder.h"

#include <cstring>

namespace varn {

namespace {

// A 6-bit value as a uuencode character; 0 is the grave accent, so no line
// carries blanks a server might strip.
inline char UUChar(std::uint32_t v)
{
    return v == 0 ? '`' : static_cast<char>(v + 32);
}

constexpr char kEndLines[] = "`\r\nend\r\n";
constexpr std::size_t kEndLinesLength = sizeof kEndLines - 1;

std::size_t LineLength(std::size_t count)
{
    // A started group of three counts as four characters: 45 bytes give 1 + 60 + 2 = 63, and 1
    // byte gives 1 + 4 + 2 = 7.
    return 1 + (count + 2) / 3 * 4 + 2;
}

std::size_t EncodeLine(const unsigned char* in, std::size_t count, char* out)
{
    // The length character holds the real count, 45 giving 'M', so a decoder can drop the padding
    // of the last group.
    char* p = out;
    *p++ = static_cast<char>(count + 32);
    for (std::size_t i = 0; i < count; i += 3) {
        // The short last line is padded with blanks to a whole group.
        const unsigned char a = in[i];
        const unsigned char b = i + 1 < count ? in[i + 1] : ' ';
        const unsigned char c = i + 2 < count ? in[i + 2] : ' ';
        // "Cat" is 0x436174, which splits into 16, 54, 5 and 52 and comes out as "0V%T".
        const std::uint32_t v = (std::uint32_t(a) << 16) | (std::uint32_t(b) << 8) | c;
        p[0] = UUChar((v >> 18) & 63);
        p[1] = UUChar((v >> 12) & 63);
        p[2] = UUChar((v >> 6) & 63);
        p[3] = UUChar(v & 63);
        p += 4;
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace

void CUUEncoder::PreEncode()
{
    CEncoder::PreEncode();
    fState = 0;
}

std::uint64_t CUUEncoder::GetEncodedSize()
{
    // For 100 bytes a is 136, which takes (136 + 59) / 60 = 3 lines, each adding a length
    // character and CR LF.
    const std::uint64_t a = (GetKnownFileSize() + 2) / 3 * 4;
    return 10 + GetSafeFileName().size() + a + 3 * ((a + 59) / 60) + 2 + 8;
}

std::size_t CUUEncoder::Encode(char* buffer, std::size_t room)
{
    if (!IsOpen() || buffer == nullptr)
        return 0;
    std::size_t written = 0;
    if (fState == 0) {
        const std::string name = GetSafeFileName();
        const std::size_t length = 10 + name.size() + 2;
        if (length > room)
            return 0;
        std::memcpy(buffer, "begin 644 ", 10);
        std::memcpy(buffer + 10, name.data(), name.size());
        std::memcpy(buffer + 10 + name.size(), "\r\n", 2);
        written = length;
        fState = 1;
    }
    while (fState == 1) {
        if (fBytesRemaining == 0) {
            fState = 2;
            break;
        }
        const std::size_t lines = (room - written) / LineLength(kBytesPerLine);
        std::size_t want = lines * kBytesPerLine;
        if (want == 0) {
            // With no room for a full line, only a shorter last line may still fit; otherwise the
            // state stays 1 and the next call goes on here.
            if (fBytesRemaining >= kBytesPerLine || LineLength(static_cast<std::size_t>(fBytesRemaining)) > room - written)
                return written;
            want = static_cast<std::size_t>(fBytesRemaining);
        }
        const std::size_t got = Fill(std::min(want, kChunk / kBytesPerLine * kBytesPerLine));
        if (got == 0) {
            fState = 2;
            break;
        }
        const unsigned char* in = Data();
        std::size_t used = 0;
        while (used < got) {
            const std::size_t count = std::min(kBytesPerLine, got - used);
            if (LineLength(count) > room - written)
                break;
            written += EncodeLine(in + used, count, buffer + written);
            used += count;
        }
        Consume(used);
        if (used < got)
            return written;
    }
    if (fState == 2) {
        if (kEndLinesLength > room - written)
            return written;
        std::memcpy(buffer + written, kEndLines, kEndLinesLength);
        written += kEndLinesLength;
        fState = 3;
    }
    return written;
}

}  // namespace varn

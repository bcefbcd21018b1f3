/*
 * Turns the bytes that the base class hands out into lines of Base64 text in a caller's buffer.
 * Encode works out how many lines fit, gets input with Fill, passes it from Data to EncodeLine and
 * reports what it used to Consume, so the next call goes on from there. GetEncodedSize gives the
 * length of the same output from the file size alone.
 */
#include "bodies/CBase64Encoder.h"

namespace varn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Encodes count (at most 54) bytes into one line with its CR LF; answers
// the line's length.
std::size_t EncodeLine(const unsigned char* in, std::size_t count, char* out)
{
    char* p = out;
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (std::uint32_t(in[i + 1]) << 8) | in[i + 2];
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = kAlphabet[(v >> 6) & 63];
        p[3] = kAlphabet[v & 63];
        p += 4;
    }
    // One or two bytes are left and still make four characters: the single byte 0x4D gives "TQ==",
    // and two bytes give three characters and one "=".
    if (i < count) {
        const bool two = count - i == 2;
        const std::uint32_t v = (std::uint32_t(in[i]) << 16) | (two ? std::uint32_t(in[i + 1]) << 8 : 0);
        p[0] = kAlphabet[(v >> 18) & 63];
        p[1] = kAlphabet[(v >> 12) & 63];
        p[2] = two ? kAlphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
        p += 4;
    }
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<std::size_t>(p - out);
}

}  // namespace

std::uint64_t CBase64Encoder::GetEncodedSize()
{
    // For 100 bytes, 102 / 3 * 4 gives 136 characters, which need two lines, so the result is 136
    // + 4 = 140. Encode writes the same: 74 for the full line and 66 for the last 46 bytes.
    const std::uint64_t a = (GetKnownFileSize() + 2) / 3 * 4;
    return a + 2 * ((a + 71) / 72);
}

std::size_t CBase64Encoder::Encode(char* buffer, std::size_t room)
{
    if (!IsOpen() || buffer == nullptr)
        return 0;
    std::size_t written = 0;
    while (fBytesRemaining > 0) {
        const std::size_t lines = (room - written) / kLineLength;
        std::size_t want = lines * kBytesPerLine;
        if (want == 0) {
            // Only a short last line may still fit.
            if (fBytesRemaining >= kBytesPerLine)
                break;
            want = static_cast<std::size_t>(fBytesRemaining);
            if ((want + 2) / 3 * 4 + 2 > room - written)
                break;
        }
        // The request is cut to a multiple of 54, so that a full chunk ends at a line's end.
        const std::size_t got = Fill(std::min(want, kChunk / kBytesPerLine * kBytesPerLine));
        if (got == 0)
            break;
        const unsigned char* in = Data();
        std::size_t used = 0;
        while (used < got) {
            const std::size_t count = std::min(kBytesPerLine, got - used);
            if (count < kBytesPerLine && (count + 2) / 3 * 4 + 2 > room - written)
                break;
            written += EncodeLine(in + used, count, buffer + written);
            used += count;
        }
        Consume(used);
        if (used < got)
            break;
    }
    return written;
}

}  // namespace varn

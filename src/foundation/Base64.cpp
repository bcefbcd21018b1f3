/*
 * Converts between bytes and Base64 text through one alphabet string and a reverse table built
 * from it at compile time. The strict pair works on caller-supplied buffers in whole groups of
 * four characters and stops at the first irregularity. The lenient decoder instead shifts six bits
 * per character into an accumulator, so blanks and line breaks may fall anywhere, even inside a
 * group.
 */
#include "foundation/Base64.h"

#include <array>

namespace varn {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Byte to six-bit value; -1 for anything outside the alphabet.
constexpr std::array<std::int8_t, 256> MakeDecodeTable()
{
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    // Stops at 64 so that the closing NUL of the literal keeps -1.
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = std::int8_t(i);
    return table;
}

constexpr std::array<std::int8_t, 256> kDecode = MakeDecodeTable();

// The cast keeps bytes above 127 from becoming negative indexes where char is signed. '=' also
// gives -1, so padding in the first two places of a group is rejected like a foreign character.
int SixBits(char c) { return kDecode[static_cast<unsigned char>(c)]; }

}  // namespace

bool base64enc(char* out, const unsigned char* in, std::size_t length)
{
    if (length == 0 || !out || !in)
        return false;
    std::size_t o = 0;
    for (std::size_t i = 0; i < length; i += 3) {
        // Missing bytes count as zero bits: the single byte 77 makes the group 0x4D0000, whose
        // first two digits are 19 and 16, giving "TQ==".
        std::uint32_t group = std::uint32_t(in[i]) << 16;
        if (i + 1 < length)
            group |= std::uint32_t(in[i + 1]) << 8;
        if (i + 2 < length)
            group |= in[i + 2];
        out[o++] = kAlphabet[(group >> 18) & 63];
        out[o++] = kAlphabet[(group >> 12) & 63];
        out[o++] = i + 1 < length ? kAlphabet[(group >> 6) & 63] : '=';
        out[o++] = i + 2 < length ? kAlphabet[group & 63] : '=';
    }
    out[o] = '\0';
    return true;
}

bool base64dec(unsigned char* out, const char* in, std::size_t* length)
{
    // Only the first output byte is cleared, so bytes decoded earlier may still follow it.
    auto fail = [&]() {
        if (out)
            out[0] = '\0';
        if (length)
            *length = 0;
        return false;
    };
    if (!out || !in)
        return fail();
    std::size_t o = 0;
    // The NUL tests run left to right and stop at the first hit, so nothing beyond the terminator
    // is read. An empty text succeeds with length 0.
    for (std::size_t i = 0; in[i] != '\0'; i += 4) {
        // The two first characters must be data; a group cut short fails.
        if (in[i + 1] == '\0' || in[i + 2] == '\0' || in[i + 3] == '\0')
            return fail();
        int a = SixBits(in[i]), b = SixBits(in[i + 1]);
        if (a < 0 || b < 0)
            return fail();
        out[o++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (in[i + 2] == '=') {
            if (in[i + 3] != '=' || in[i + 4] != '\0')
                return fail();
            break;
        }
        int c = SixBits(in[i + 2]);
        if (c < 0)
            return fail();
        out[o++] = static_cast<unsigned char>(((b & 15) << 4) | (c >> 2));
        if (in[i + 3] == '=') {
            if (in[i + 4] != '\0')
                return fail();
            break;
        }
        int d = SixBits(in[i + 3]);
        if (d < 0)
            return fail();
        out[o++] = static_cast<unsigned char>(((c & 3) << 6) | d);
    }
    out[o] = '\0';
    if (length)
        *length = o;
    return true;
}

std::optional<std::vector<std::uint8_t>> Base64Strings::decodeBase64WithString(std::string_view text)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4 + 1);
    std::uint32_t bits = 0;
    int pending = 0;        // bits waiting in `bits`
    std::size_t digits = 0; // data characters read so far
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ')
            continue;
        if (c == '=') {
            if (digits % 4 == 1 && (i + 1 >= text.size() || text[i + 1] != '='))
                return std::nullopt;
            continue;
        }
        int v = SixBits(c);
        if (v < 0)
            return std::nullopt;
        ++digits;
        bits = (bits << 6) | std::uint32_t(v);
        pending += 6;
        // Over a group of four, pending reaches 6, 12, 10 and 8, leaving 6, 4, 2 and 0 bits. Bits
        // left at the end are dropped, so an unpadded "TQ" still gives the byte 77.
        if (pending >= 8) {
            pending -= 8;
            bytes.push_back(static_cast<std::uint8_t>(bits >> pending));
            bits &= (1u << pending) - 1;
        }
    }
    return bytes;
}

}  // namespace varn

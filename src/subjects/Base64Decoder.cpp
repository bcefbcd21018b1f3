/*
 * Turns Base64 characters into bytes six bits at a time, keeping the place in the four-character
 * group and the unused bits between calls, so that a group may be split anywhere. Blanks are
 * skipped, and damage only raises the error count. After the last piece the caller makes one call
 * with length 0, which checks the padding.
 */
#include "subjects/Base64Decoder.h"

#include <array>
#include <cstdlib>

namespace varn {

namespace {

// The three markers lie above 63, the largest character value, so one table byte holds either a
// value or a class.
constexpr std::uint8_t kSkip = 0xFD;
constexpr std::uint8_t kPad = 0xFE;
constexpr std::uint8_t kBad = 0xFF;

constexpr std::array<std::uint8_t, 256> MakeTable()
{
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t)
        v = kBad;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = i;
    t[' '] = t['\t'] = t['\r'] = t['\n'] = kSkip;
    t['='] = kPad;
    return t;
}

constexpr std::array<std::uint8_t, 256> kTable = MakeTable();

}  // namespace

Base64Decoder::Base64Decoder(void* buffer, std::size_t capacity)
    : fBuffer(static_cast<unsigned char*>(buffer)), fCapacity(buffer ? capacity : 0)
{
}

DecodeLineResult Base64Decoder::Decode(const char* text, std::size_t length)
{
    if (!text)
        return kDecodeError;
    if (length == 0) {
        // The end: a complete text stops at a quad boundary, with two '='
        // after two characters and one after three.
        switch (fQuad) {
        case 0: fErrors += fPadding; break;
        case 1: fErrors += fPadding + 1; break;
        // "QQ=" ends here with one '=' counted: |1 - 2| adds one error.
        case 2: fErrors += std::abs(fPadding - 2); break;
        default: fErrors += std::abs(fPadding - 1); break;
        }
        fPadding = 0;
        return kDecodeGoOn;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t v = kTable[static_cast<unsigned char>(text[i])];
        if (v == kSkip)
            continue;
        if (v == kPad) {
            ++fPadding;
            continue;
        }
        if (v == kBad) {
            ++fErrors;
            continue;
        }
        // Padding followed by more data is damage.
        fErrors += fPadding;
        fPadding = 0;
        if (fQuad == 0) {
            fPartial = v;
            fQuad = 1;
            continue;
        }
        // Tested only when a byte is due: the first character of a group needs no room.
        if (fDecoded >= fCapacity)
            return kDecodeError;
        switch (fQuad) {
        case 1:
            // "QUJD" has the values 16, 20, 9 and 3: 16 << 2 | 20 >> 4 is 65, then 4 << 4 | 9 >> 2
            // is 66, then 1 << 6 | 3 is 67, which makes "ABC".
            fBuffer[fDecoded++] = static_cast<unsigned char>((fPartial << 2) | (v >> 4));
            fPartial = v & 0x0F;
            fQuad = 2;
            break;
        case 2:
            fBuffer[fDecoded++] = static_cast<unsigned char>((fPartial << 4) | (v >> 2));
            fPartial = v & 0x03;
            fQuad = 3;
            break;
        default:
            fBuffer[fDecoded++] = static_cast<unsigned char>((fPartial << 6) | v);
            fQuad = 0;
            break;
        }
    }
    return kDecodeGoOn;
}

}  // namespace varn

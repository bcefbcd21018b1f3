/*
 * Turns uuencoded lines into bytes appended to the caller's buffer. Lines go to Decode in order;
 * it tries only the first as a begin line, which supplies the file name, and other lines must pass
 * IsUULine before DecodeData unpacks them. Output continues at fDecoded from one line to the next
 * and nothing resets it, so one object serves one file.
 */
#include "bodies/UUDecoder.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The mask makes '`' (96) count as 0, like the blank (32): 64 & 63 is 0.
inline unsigned SixBits(char c) { return (static_cast<unsigned char>(c) - 32u) & 63u; }

}  // namespace

// A null buffer gets capacity 0, so the first data byte is refused instead of written.
UUDecoder::UUDecoder(void* buffer, std::size_t capacity)
    : fBuffer(static_cast<unsigned char*>(buffer)), fCapacity(buffer ? capacity : 0)
{
}

bool UUDecoder::IsBeginLine(const char* line, std::size_t length)
{
    return line && length >= 9 && std::memcmp(line, "begin ", 6) == 0 && IsDigit(line[6]) &&
           IsDigit(line[7]) && IsDigit(line[8]);
}

bool UUDecoder::IsUULine(const char* line, std::size_t length)
{
    if (!line || length == 0)
        return false;
    const auto first = static_cast<unsigned char>(line[0]);
    if (first == ' ' || first == '`' || (length >= 3 && std::memcmp(line, "end", 3) == 0))
        return true;
    if (first < 0x20 || first > 0x60)
        return false;
    // A full line holds four characters for every three bytes the count
    // character announces; allow a few characters either way for padding.
    const long expected = (long(first) - 30) / 3 * 4;
    // For 'M' (77) expected is (77 - 30) / 3 * 4 = 60, so lengths from 57 to 63 pass; a full line
    // has 61 with its count character.
    if (long(length) > expected + 3 || long(length) < expected - 3)
        return false;
    bool varied = false;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c > 0x60)
            return false;
        // A line repeating one character, such as 21 dashes, can pass the length test and is
        // refused by this.
        varied |= c != first;
    }
    return varied;
}

DecodeLineResult UUDecoder::Decode(const char* line, std::size_t length)
{
    if (!line)
        return kDecodeError;
    if (fState == 0) {
        fState = 1;
        if (IsBeginLine(line, length)) {
            // A fourth mode digit moves the name from position 10 to 11.
            const std::size_t nameAt = (length > 9 && IsDigit(line[9])) ? 11 : 10;
            if (length > nameAt) {
                std::size_t n = std::min<std::size_t>(length - nameAt, sizeof fFileName - 1);
                const char* name = line + nameAt;
                const void* nul = std::memchr(name, 0, n);
                if (nul)
                    n = std::size_t(static_cast<const char*>(nul) - name);
                while (n > 0 && (name[n - 1] == '\r' || name[n - 1] == '\n' || name[n - 1] == ' ' ||
                                 name[n - 1] == '\t'))
                    --n;
                if (n > 0) {
                    std::memcpy(fFileName, name, n);
                    fFileName[n] = 0;
                }
            }
            fGuessedType = GetFileTypeFromName(fFileName);
            return kDecodeGoOn;
        }
    }
    if (length == 1 && line[0] == '\n')
        return kDecodeGoOn;
    if (!IsUULine(line, length))
        return kDecodeError;
    return DecodeData(line, length);
}

DecodeLineResult UUDecoder::DecodeData(const char* line, std::size_t length)
{
    if (length == 0)
        return kDecodeError;
    if (line[0] == ' ' || line[0] == '`') {
        fState = 2;
        return kDecodeGoOn;
    }
    if (length >= 3 && std::memcmp(line, "end", 3) == 0) {
        fState = 3;
        return kDecodeEnd;
    }
    std::size_t wanted = SixBits(line[0]);
    // Only the characters present are decoded: a short line gives fewer
    // bytes than its count character announces.
    std::size_t i = 1;
    // A byte needs at least two characters: six bits from the first and two from the second.
    while (wanted > 0 && i + 1 < length) {
        const std::size_t group = std::min<std::size_t>(4, length - i);
        unsigned v[4] = {0, 0, 0, 0};
        for (std::size_t k = 0; k < group; ++k)
            v[k] = SixBits(line[i + k]);
        const unsigned char bytes[3] = {
            static_cast<unsigned char>((v[0] << 2) | (v[1] >> 4)),
            static_cast<unsigned char>((v[1] << 4) | (v[2] >> 2)),
            static_cast<unsigned char>((v[2] << 6) | v[3]),
        };
        // A group of k characters yields at most k - 1 bytes. "#0V%T" announces 3, and its values
        // 16, 54, 5, 52 give 67, 97, 116, which is "Cat".
        const std::size_t available = std::min<std::size_t>(group - 1, wanted);
        for (std::size_t k = 0; k < available; ++k) {
            // Bytes stored before the buffer filled up remain there and stay counted.
            if (fDecoded >= fCapacity)
                return kDecodeError;
            fBuffer[fDecoded++] = bytes[k];
        }
        wanted -= available;
        i += group;
    }
    return kDecodeGoOn;
}

}  // namespace varn

#include "bodies/yEncDecoder.h"

#include "bodies/Crc32.h"
#include "foundation/TextUtilities.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace varn {

namespace {

bool StartsWith(const char* line, std::size_t length, const char* prefix)
{
    const std::size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(line, prefix, n) == 0;
}

// Where the value of key= starts: the key's first occurrence within limit
// bytes at the start of the line or after a blank or tab, so that "crc32="
// is not found inside "pcrc32=".  Null when absent.
const char* FindKey(const char* line, std::size_t limit, const char* key)
{
    const std::size_t n = std::strlen(key);
    for (std::size_t i = 0; i + n <= limit; ++i) {
        if ((i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t') && line[i] == key[0] &&
            std::memcmp(line + i, key, n) == 0)
            return line + i + n;
    }
    return nullptr;
}

// A decimal value (digits only; an overflowing value stays at the largest
// one).  False when the key is absent.
bool ReadDecimal(const char* line, std::size_t limit, const char* key, std::uint64_t* value)
{
    const char* p = FindKey(line, limit, key);
    if (!p)
        return false;
    const char* end = line + limit;
    std::uint64_t v = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        const unsigned digit = unsigned(*p - '0');
        if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            v = std::numeric_limits<std::uint64_t>::max();
        else
            v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// A hexadecimal value read up to the first byte that is not a digit; more
// than eight digits keep the last eight.  A value that starts with anything
// but a digit, a blank or the line's end is no value at all.
bool ReadHex(const char* line, std::size_t limit, const char* key, std::uint32_t* value)
{
    const char* p = FindKey(line, limit, key);
    if (!p)
        return false;
    const char* end = line + limit;
    std::uint32_t v = 0;
    std::size_t digits = 0;
    for (; p < end; ++p, ++digits) {
        const int d = HexDigitValue(*p);
        if (d < 0)
            break;
        v = (v << 4) | unsigned(d);
    }
    if (digits == 0 && p < end && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        return false;
    *value = v;
    return true;
}

std::uint32_t Clamp32(std::uint64_t v)
{
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(v);
}

}  // namespace

void yEncDecoder::SetBufferANDLength(void* buffer, std::size_t capacity)
{
    fBuffer = static_cast<unsigned char*>(buffer);
    fCapacity = buffer ? capacity : 0;
    fInBuffer = 0;
}

bool yEncDecoder::DefaultParameters() const
{
    return fEscape == '=' && fEscapeOffset == 64 && fDecodeOffset == 42;
}

void yEncDecoder::Account(const unsigned char* from, std::size_t count)
{
    fCRC = Crc32Update(fCRC, from, count);
    fInBuffer += count;
    fFileDecoded += count;
    fTotalDecoded += count;
}

DecodeLineResult yEncDecoder::Decode(const char* line, std::size_t length)
{
    if (!line)
        return kDecodeError;
    switch (fState) {
    case 0: return BeginLine(line, length);
    case 1: return PartLine(line, length);
    default: return DataLine(line, length);
    }
}

DecodeLineResult yEncDecoder::BeginLine(const char* line, std::size_t length)
{
    if (!StartsWith(line, length, "=ybegin ") && !StartsWith(line, length, "=y2begin ") &&
        !StartsWith(line, length, "=ybegin2 ")) {
        fState = 0;
        return kDecodeGoOn;
    }
    fState = 2;
    // The name runs to the end of the line, so the other keys are looked
    // for only before it: a name holding "size=" changes nothing.
    const char* nameAt = FindKey(line, length, "name=");
    const std::size_t keys = nameAt ? std::size_t(nameAt - line) : length;
    if (nameAt) {
        const char* end = line + length;
        const char* p = nameAt;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        const char* nameEnd = end;
        if (p < end && *p == '"') {
            const void* close = std::memchr(p + 1, '"', std::size_t(end - p - 1));
            if (close) {
                ++p;
                nameEnd = static_cast<const char*>(close);
            }
        }
        if (nameEnd == end) {
            while (nameEnd > p && (nameEnd[-1] == ' ' || nameEnd[-1] == '\t' ||
                                   nameEnd[-1] == '\r' || nameEnd[-1] == '\n'))
                --nameEnd;
        }
        std::size_t n = std::min<std::size_t>(std::size_t(nameEnd - p), sizeof fFileName - 1);
        if (const void* nul = std::memchr(p, 0, n))
            n = std::size_t(static_cast<const char*>(nul) - p);
        std::memcpy(fFileName, p, n);
        fFileName[n] = 0;
        fGuessedType = GetFileTypeFromName(fFileName);
    }
    std::uint64_t v = 0;
    fBeginSize = ReadDecimal(line, keys, "size=", &v) ? v : 0;
    fLineLength = ReadDecimal(line, keys, "line=", &v) ? Clamp32(v) : 0;
    fMultipart = ReadDecimal(line, keys, "part=", &v);
    fPart = fMultipart ? Clamp32(v) : 0;
    fTotal = 1;
    if (fMultipart) {
        fState = 1;
        if (ReadDecimal(line, keys, "total=", &v))
            fTotal = Clamp32(v);
    }
    fDecodeOffset = ReadDecimal(line, keys, "offset=", &v) ? static_cast<unsigned char>(v) : 42;
    fEscape = ReadDecimal(line, keys, "escape=", &v) ? static_cast<unsigned char>(v) : '=';
    fEscapeOffset = ReadDecimal(line, keys, "escoff=", &v) ? static_cast<unsigned char>(v) : 64;
    fPartBegin = fPartEnd = fEndSize = 0;
    fHasFileCRC = fHasPartCRC = false;
    fFileCRC = fPartCRC = 0;
    // Each begin line starts a file (or a part of one) of its own.
    fCRC = 0;
    fFileDecoded = 0;
    return kDecodeGoOn;
}

DecodeLineResult yEncDecoder::PartLine(const char* line, std::size_t length)
{
    if (StartsWith(line, length, "=ybegin "))
        return BeginLine(line, length);
    if (!StartsWith(line, length, "=ypart "))
        return kDecodeGoOn;
    fState = 2;
    std::uint64_t v = 0;
    if (ReadDecimal(line, length, "begin=", &v))
        fPartBegin = v;
    if (ReadDecimal(line, length, "end=", &v))
        fPartEnd = v;
    return kDecodeGoOn;
}

DecodeLineResult yEncDecoder::EndLine(const char* line, std::size_t length)
{
    fState = 0;
    std::uint64_t size = 0;
    const bool hasSize = ReadDecimal(line, length, "size=", &size);
    if (hasSize)
        fEndSize = size;
    fHasPartCRC = ReadHex(line, length, "pcrc32=", &fPartCRC);
    fHasFileCRC = ReadHex(line, length, "crc32=", &fFileCRC);
    if (!fMultipart) {
        // The size of this file alone, counted since its begin line.
        if (hasSize && (size != fBeginSize || size != fFileDecoded))
            return kDecodeSizeMismatch;
        if (fHasFileCRC && fFileCRC != fCRC)
            return kDecodeCRCMismatch;
        return kDecodeGoOn;
    }
    if (fHasPartCRC)
        return fPartCRC != fCRC ? kDecodeCRCMismatch : kDecodeGoOn;
    if (fHasFileCRC && fFileCRC != fCRC)
        return kDecodeCRCMismatch;
    return kDecodeGoOn;
}

DecodeLineResult yEncDecoder::DataLine(const char* line, std::size_t length)
{
    if (length == 1 && line[0] == '\n')
        return kDecodeGoOn;
    if (StartsWith(line, length, "=yend") &&
        (length == 5 || line[5] == ' ' || line[5] == '\t' || line[5] == '\r' || line[5] == '\n'))
        return EndLine(line, length);
    if (StartsWith(line, length, "=ybegin ")) {
        fState = 0;
        return BeginLine(line, length);
    }
    if (length == 0)
        return kDecodeError;
    // Other keyword lines ("=ypart" repeated, extensions) carry no data.
    if (StartsWith(line, length, "=y"))
        return kDecodeGoOn;
    unsigned char* start = fBuffer + fInBuffer;
    unsigned char* out = start;
    unsigned char* outEnd = fBuffer + fCapacity;
    DecodeLineResult answer = kDecodeGoOn;
    const unsigned char subtract = static_cast<unsigned char>(fDecodeOffset);
    const unsigned char escapeSubtract = static_cast<unsigned char>(fDecodeOffset + fEscapeOffset);
    for (std::size_t i = 0; i < length; ++i) {
        auto c = static_cast<unsigned char>(line[i]);
        if (c == '\r' || c == '\n')
            continue;
        unsigned char decoded;
        if (c == fEscape) {
            // Skip line-end bytes after the escape; an escape with nothing
            // after it on its line is damage, the bytes before it stand.
            std::size_t j = i + 1;
            while (j < length && (line[j] == '\r' || line[j] == '\n'))
                ++j;
            if (j >= length) {
                answer = kDecodeEscapeAtEnd;
                break;
            }
            i = j;
            decoded = static_cast<unsigned char>(static_cast<unsigned char>(line[j]) - escapeSubtract);
        } else {
            decoded = static_cast<unsigned char>(c - subtract);
        }
        if (out == outEnd) {
            answer = kDecodeError;
            break;
        }
        *out++ = decoded;
    }
    Account(start, std::size_t(out - start));
    return answer;
}

YEncRun yEncDecoder::DecodeDataLines(const char* text, std::size_t length, bool dotStuffed)
{
    if (fState != 2 || !fBuffer || !text || length == 0 || !DefaultParameters())
        return YEncRun{};
    unsigned char* out = fBuffer + fInBuffer;
    const YEncRun run = YEncDecodeRun(fKernel, reinterpret_cast<const unsigned char*>(text), length, out,
                                      fCapacity - fInBuffer, dotStuffed);
    Account(out, run.written);
    if (run.escapeAtLineEnd)
        fResultsSeen |= 1u << kDecodeEscapeAtEnd;
    if (run.outputFull)
        fResultsSeen |= 1u << kDecodeError;
    return run;
}

DecodeLineResult yEncDecoder::DecodeBlock(const char* text, std::size_t length, std::size_t* used,
                                          bool dotStuffed, bool atEnd)
{
    DecodeLineResult result = kDecodeGoOn;
    auto note = [&](DecodeLineResult r) {
        fResultsSeen |= 1u << r;
        if (result == kDecodeGoOn)
            result = r;
    };
    std::size_t pos = 0;
    if (!text)
        length = 0;
    // The end of the last whole line: the fast loop needs a LF at its end.
    std::size_t wholeLines = 0;
    if (length > 0) {
        const void* lastLF = memrchr(text, '\n', length);
        if (lastLF)
            wholeLines = std::size_t(static_cast<const char*>(lastLF) - text) + 1;
    }
    // The fast loop runs on pieces of this size so that the CRC reads what
    // it wrote while it is still in the cache.
    constexpr std::size_t kPiece = 128 * 1024;
    while (pos < length) {
        if (fState == 2 && fBuffer && DefaultParameters() && pos < wholeLines) {
            std::size_t pieceEnd = wholeLines;
            if (pieceEnd - pos > kPiece) {
                const void* lf = memrchr(text + pos, '\n', kPiece);
                if (lf)
                    pieceEnd = std::size_t(static_cast<const char*>(lf) - text) + 1;
            }
            unsigned char* out = fBuffer + fInBuffer;
            const YEncRun run =
                YEncDecodeRun(fKernel, reinterpret_cast<const unsigned char*>(text) + pos,
                              pieceEnd - pos, out, fCapacity - fInBuffer, dotStuffed);
            Account(out, run.written);
            pos += run.consumed;
            if (run.escapeAtLineEnd)
                note(kDecodeEscapeAtEnd);
            if (run.outputFull) {
                note(kDecodeError);
                break;
            }
            if (run.consumed > 0)
                continue;
        }
        // One line through Decode: a keyword line, a line of another state,
        // or the last line without its end.
        const void* lf = std::memchr(text + pos, '\n', length - pos);
        if (!lf && !atEnd)
            break;
        const std::size_t next = lf ? std::size_t(static_cast<const char*>(lf) - text) + 1 : length;
        const char* line = text + pos;
        std::size_t n = next - pos;
        if (n > 0 && line[n - 1] == '\n')
            --n;
        if (n > 0 && line[n - 1] == '\r')
            --n;
        if (dotStuffed && n > 0 && line[0] == '.') {
            if (n == 1)
                break;  // the end of the article
            if (line[1] == '.') {
                ++line;
                --n;
            }
        }
        // Blank lines carry nothing in any state; the fast loop passes them
        // over too.
        if (n > 0 || fState != 2) {
            const DecodeLineResult r = Decode(line, n);
            if (r != kDecodeGoOn)
                note(r);
        }
        pos = next;
    }
    if (used)
        *used = pos;
    return result;
}

}  // namespace varn

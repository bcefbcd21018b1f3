/*
 * Decodes a complete article in memory as one yEnc segment, or answers false. The checks run from
 * the front and find the end line before anything is decoded, so that the declared span is
 * compared with the data present before the buffer is sized. One yEncDecoder gets the keyword
 * lines and the data in article order, because its state carries over from one to the next. After
 * false, the buffer and segment.head may already have changed and must not be used.
 */
#include "bodies/SegmentDecode.h"

#include "subjects/DecodeLineResult.h"
#include "bodies/yEncDecoder.h"

#include <cstring>

namespace varn {

namespace {

// next is where the following line starts, or the end of the text after the last line.
struct SegmentTextLine {
    const char* start = nullptr;
    std::size_t length = 0;  // without the line end
    const char* next = nullptr;
};

bool NextSegmentLine(const char* from, const char* end, SegmentTextLine& line)
{
    if (from >= end)
        return false;
    const void* lf = std::memchr(from, '\n', std::size_t(end - from));
    const char* lineEnd = lf ? static_cast<const char*>(lf) : end;
    line.start = from;
    line.next = lf ? lineEnd + 1 : end;
    // The first test keeps an empty line at the start of the text from reading the byte before it.
    if (lineEnd > from && lineEnd[-1] == '\r')
        --lineEnd;
    line.length = std::size_t(lineEnd - from);
    return true;
}

bool IsBlankSegmentLine(const SegmentTextLine& line)
{
    for (std::size_t i = 0; i < line.length; ++i)
        if (line.start[i] != ' ' && line.start[i] != '\t')
            return false;
    return true;
}

bool SegmentLineStarts(const SegmentTextLine& line, const char* keyword)
{
    const std::size_t n = std::strlen(keyword);
    return line.length >= n && std::memcmp(line.start, keyword, n) == 0;
}

}  // namespace

bool DecodeYEncSegment(const char* text, std::size_t length, DecodedSegment& segment,
                       std::vector<unsigned char>& buffer)
{
    if (!text || length == 0)
        return false;
    const char* end = text + length;
    const char* p = text;
    SegmentTextLine line;
    // The header block ends at the first empty line.
    for (;;) {
        if (!NextSegmentLine(p, end, line))
            return false;
        p = line.next;
        // Only a line of length 0 ends the header block; a line of blanks does not.
        if (line.length == 0)
            break;
    }
    while (NextSegmentLine(p, end, line) && IsBlankSegmentLine(line))
        p = line.next;
    if (!NextSegmentLine(p, end, line) || !SegmentLineStarts(line, "=ybegin "))
        return false;

    yEncDecoder decoder;
    // State 2 is the one in which data is decoded. A single-part begin line must reach it at once,
    // a multipart one must be at 1 and gets to 2 with its part line.
    if (decoder.Decode(line.start, line.length) != kDecodeGoOn || decoder.GetState() != 1 + (decoder.IsMultipart() ? 0 : 1))
        return false;
    p = line.next;
    const std::uint64_t size = decoder.GetBeginSize();
    std::uint64_t first = 0;
    std::uint64_t count = size;
    if (decoder.IsMultipart()) {
        if (!NextSegmentLine(p, end, line) || !SegmentLineStarts(line, "=ypart ") || decoder.Decode(line.start, line.length) != kDecodeGoOn ||
            decoder.GetState() != 2)
            return false;
        p = line.next;
        const std::uint64_t begin = decoder.GetPartBegin();
        const std::uint64_t last = decoder.GetPartEnd();
        // Once last >= begin >= 1 is known, the subtractions below cannot wrap.
        if (begin < 1 || last < begin || last > size)
            return false;
        // The part line counts from 1 and includes both ends: begin 501 and end 800 give offset
        // 500 and count 300.
        first = begin - 1;
        count = last - begin + 1;
    }
    const char* data = p;
    // The end line: encoded data never holds "=y" at a line start.
    const char* endLine = nullptr;
    for (const char* q = data; q < end;) {
        if (end - q >= 5 && std::memcmp(q, "=yend", 5) == 0) {
            endLine = q;
            break;
        }
        const void* lf = std::memchr(q, '\n', std::size_t(end - q));
        if (!lf)
            break;
        q = static_cast<const char*>(lf) + 1;
    }
    // Every decoded byte takes at least one encoded byte: a span larger
    // than the data cannot be right (and is never allocated).
    if (!endLine || count == 0 || count > std::uint64_t(endLine - data) || count > UINT32_MAX)
        return false;
    // A view, so the article text must live as long as head is used.
    segment.head = std::string_view(text, std::size_t(data - text));

    // The buffer only grows, so one can serve many calls; segment.length, not buffer.size(), tells
    // how much of it is valid.
    if (buffer.size() < count)
        buffer.resize(std::size_t(count));
    decoder.SetBufferANDLength(buffer.data(), std::size_t(count));
    std::size_t used = 0;
    decoder.DecodeBlock(data, std::size_t(endLine - data), &used, false, true);
    // The decoder must have used up the data, still be in the data state and have produced exactly
    // count bytes.
    if (used != std::size_t(endLine - data) || decoder.GetState() != 2 ||
        (decoder.GetResultsSeen() & (1u << kDecodeError)) || decoder.GetActualLength() != count)
        return false;
    const std::uint32_t crc = decoder.GetCRC();
    if (!NextSegmentLine(endLine, end, line))
        return false;
    const DecodeLineResult endResult = decoder.Decode(line.start, line.length);
    // Other results, such as a CRC that differs, do not reject the article. They end up in
    // findings, which the caller has to look at.
    if (endResult == kDecodeError || endResult == kDecodeSizeMismatch)
        return false;
    // An end size of 0 is not compared. For a multipart file the value is the size of the part,
    // not of the file.
    if (decoder.GetEndSize() != 0 && decoder.GetEndSize() != count)
        return false;
    // Nothing but blank lines after the end line.
    for (p = line.next; NextSegmentLine(p, end, line); p = line.next)
        if (!IsBlankSegmentLine(line) && !(line.length == 1 && line.start[0] == 0))
            return false;

    std::uint32_t findings = decoder.GetResultsSeen() & (1u << kDecodeEscapeAtEnd);
    if (endResult != kDecodeGoOn)
        findings |= 1u << endResult;
    segment.fileSize = size;
    segment.offset = first;
    segment.length = std::uint32_t(count);
    segment.crc = crc;
    segment.findings = findings;
    // With several parts the file's CRC covers more than these bytes, so the part's own CRC is the
    // one to compare.
    segment.hasDeclaredCRC = decoder.IsMultipart() ? decoder.HasPartCRC() : decoder.HasFileCRC();
    segment.declaredCRC = decoder.IsMultipart() ? decoder.GetPartCRC() : decoder.GetFileCRC();
    return true;
}

}  // namespace varn

/*
 * Splits a protocol reply into lines, either from a stream through a sliding buffer or from text
 * that is already in memory. Fill moves the unread bytes to the front of the buffer and reads more
 * behind them, RawLine cuts one line out of it, and Next adds joining and putting back. The bytes
 * between fPos and fEnd are the unread ones in both modes. Next keeps its result in fJoined, so
 * that it outlives a move of the buffer.
 */
#include "network/ReplyLineReader.h"

#include "foundation/TStream.h"

#include <algorithm>
#include <cstring>

namespace varn {

ReplyLineReader::ReplyLineReader(TStream* stream, std::size_t lineMax)
    : fStream(stream), fLineMax(std::max<std::size_t>(lineMax, 1))
{
    // With room for at least two full lines, a full buffer holds the fLineMax bytes that RawLine
    // copies from an overlong line. A limit of 50000 gives 100000 bytes, a limit of 1000 gives
    // kChunk.
    fBuffer.resize(std::max(kChunk, fLineMax * 2));
    Rewind();
}

ReplyLineReader::ReplyLineReader(std::string_view text, std::size_t lineMax)
    : fText(text), fLineMax(std::max<std::size_t>(lineMax, 1))
{
    // The text itself serves as the buffer, already filled, so Fill has nothing to do. It is not
    // copied and must outlive the reader.
    fEOF = true;
    fEnd = text.size();
}

void ReplyLineReader::Rewind()
{
    fPos = 0;
    fEnded = false;
    fPutBack = false;
    fHaveLast = false;
    // For text fEnd and fEOF must stay as they are, since nothing could fill the data again.
    if (fStream) {
        fEnd = 0;
        fEOF = false;
        fStream->SetMarker(0, streamFrom_Start);
    }
}

bool ReplyLineReader::Fill()
{
    if (!fStream || fEOF)
        return false;
    if (fPos > 0) {
        // This moves the bytes under any view into the buffer, so such a view must not be used
        // after a call of Fill or PeekByte.
        std::memmove(fBuffer.data(), fBuffer.data() + fPos, fEnd - fPos);
        fEnd -= fPos;
        fPos = 0;
    }
    if (fEnd == fBuffer.size())
        return false;
    const std::int64_t got = fStream->ReadData(fBuffer.data() + fEnd, std::int64_t(fBuffer.size() - fEnd));
    // A read error counts as the end of the data, and fEOF keeps the stream from being asked again
    // until Rewind.
    if (got <= 0) {
        fEOF = true;
        return false;
    }
    fEnd += std::size_t(got);
    return true;
}

bool ReplyLineReader::PeekByte(char& c)
{
    if (fPos >= fEnd && !Fill())
        return false;
    if (fPos >= fEnd)
        return false;
    c = fStream ? fBuffer[fPos] : fText[fPos];
    return true;
}

bool ReplyLineReader::RawLine(std::string_view& line)
{
    if (fEnded)
        return false;
    const char* base = fStream ? fBuffer.data() : fText.data();
    std::size_t lf = std::string_view::npos;
    while (true) {
        base = fStream ? fBuffer.data() : fText.data();
        const void* hit = std::memchr(base + fPos, '\n', fEnd - fPos);
        if (hit) {
            lf = std::size_t(static_cast<const char*>(hit) - base);
            break;
        }
        if (fStream && fEnd - fPos < fBuffer.size() && Fill())
            continue;
        if (fStream && fEnd - fPos == fBuffer.size()) {
            // A line longer than the buffer: keep its start, pass over the rest.
            fLong.assign(base + fPos, fLineMax);
            // The start is safe in fLong, so the buffer can be overwritten while the line end is
            // looked for.
            fPos = fEnd;
            while (true) {
                if (fPos >= fEnd && !Fill()) {
                    fEnded = true;
                    return false;
                }
                const void* end = std::memchr(fBuffer.data() + fPos, '\n', fEnd - fPos);
                if (end) {
                    fPos = std::size_t(static_cast<const char*>(end) - fBuffer.data()) + 1;
                    break;
                }
                fPos = fEnd;
            }
            // lf is still npos here, so the cutting below is passed over; fPos already stands
            // behind the line end.
            line = fLong;
            break;
        }
        // No line end before the end of the data: an incomplete last line.
        fEnded = true;
        return false;
    }
    if (lf != std::string_view::npos) {
        std::size_t length = lf - fPos;
        line = std::string_view(base + fPos, length);
        fPos = lf + 1;
    }
    // The CR goes first, so it does not count towards the limit: "abc\0de" with CR LF is handed
    // out as "abc".
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    if (const std::size_t nul = line.find('\0'); nul != std::string_view::npos)
        line = line.substr(0, nul);
    if (line.size() > fLineMax)
        line = line.substr(0, fLineMax);
    if (line == ".") {
        fEnded = true;
        return false;
    }
    return true;
}

bool ReplyLineReader::Next(std::string_view& line, bool joinContinuations)
{
    if (fPutBack) {
        fPutBack = false;
        line = fLast;
        return true;
    }
    // After a failed call PutBack has no line to repeat.
    fHaveLast = false;
    if (!RawLine(line))
        return false;
    if (joinContinuations) {
        // Looking ahead may refill the buffer under the line: copy it first.
        fJoined.assign(line);
        line = fJoined;
        char c = 0;
        if (PeekByte(c) && (c == ' ' || c == '\t')) {
            std::string_view more;
            while (PeekByte(c) && (c == ' ' || c == '\t') && RawLine(more)) {
                // The blank or tab that begins a continuation is kept: "a" followed by a tab and
                // "b" becomes "a", tab, "b". Once the limit is reached, further continuations are
                // still read but dropped, so they do not turn up as lines of their own.
                if (fJoined.size() < fLineMax)
                    fJoined.append(more.substr(0, fLineMax - fJoined.size()));
            }
            line = fJoined;
        }
    }
    // A put-back line must survive the buffer moving on: keep a copy.
    if (line.data() != fJoined.data())
        fJoined.assign(line);
    fLast = fJoined;
    line = fLast;
    fHaveLast = true;
    return true;
}

bool ReplyLineReader::AtEnd()
{
    // A line put back is still to be handed out, even if the data behind it has ended.
    if (fPutBack)
        return false;
    if (fEnded)
        return true;
    char c = 0;
    return !PeekByte(c);
}

bool ParseArticleNumber(std::string_view line, std::int64_t& number)
{
    std::size_t at = 0;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    std::int64_t value = 0;
    std::size_t digits = 0;
    for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at, ++digits) {
        // Leaves room for any next digit: a value that passes is at most 922337203685477579, and
        // ten times that plus 9 still fits. On failure number is left untouched.
        if (value > (INT64_MAX - 9) / 10)
            return false;
        value = value * 10 + (line[at] - '0');
    }
    if (digits == 0)
        return false;
    number = value;
    return true;
}

}  // namespace varn

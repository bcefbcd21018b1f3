#include "foundation/FileReaders.h"

#include "foundation/FileErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace varn {

namespace {

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Reads without letting a stream's exception escape; 0 when it threw.
std::int64_t SafeRead(TStream& stream, char* buffer, std::int64_t count)
{
    try {
        return stream.ReadData(buffer, count);
    } catch (...) {
        // A stream that cannot be read counts as ended; the reader answers what it has.
        return 0;
    }
}

// Removes up to two trailing CR or LF characters; answers the new length.
std::int64_t StripLineBreaks(char* line, std::int64_t length)
{
    for (int i = 0; i < 2 && length > 0 && IsLineBreak(line[length - 1]); ++i)
        line[--length] = '\0';
    return length;
}

// Reads one physical line into out (room bytes at most, not counting the
// NUL) and leaves the marker just after its line break (CR, LF, or a pair
// of them).  The bytes are read in pieces, so that a short line does not
// cost a copy of the whole room.  Answers the bytes stored with the line
// break; -1 when nothing could be read.
std::int64_t ReadPhysicalLine(char* out, std::int64_t room, TStream& stream)
{
    std::int64_t start;
    try {
        start = stream.GetMarker();
    } catch (...) {
        // A stream without a marker cannot be read line by line.
        return -1;
    }
    std::int64_t got = 0;
    std::int64_t breakAt = -1;
    while (got < room && breakAt < 0) {
        std::int64_t piece = std::min<std::int64_t>(room - got, 1024);
        std::int64_t n = SafeRead(stream, out + got, piece);
        if (n <= 0)
            break;
        for (std::int64_t i = got; i < got + n; ++i)
            if (IsLineBreak(out[i])) {
                breakAt = i;
                break;
            }
        got += n;
        if (n < piece)
            break;
    }
    if (got == 0)
        return -1;
    std::int64_t end = got;
    if (breakAt >= 0) {
        end = breakAt + 1;
        // A CR LF (or LF CR, or doubled break) pair ends the line together.
        if (end == got && got < room && SafeRead(stream, out + got, 1) == 1)
            ++got;
        if (end < got && IsLineBreak(out[end]))
            ++end;
    }
    if (end != got) {
        try {
            stream.SetMarker(start + end, streamFrom_Start);
        } catch (...) {
            // The line is read; a marker that cannot move back only loses the read-ahead.
        }
    }
    out[end] = '\0';
    return end;
}

}  // namespace

bool ReadLineFromStream(char* buffer, std::int64_t size, TStream& stream, bool unfold)
{
    if (!buffer || size <= 0)
        return false;
    buffer[0] = '\0';
    std::int64_t used = 0;
    bool ended = false;
    for (;;) {
        std::int64_t stored = ReadPhysicalLine(buffer + used, size - used - 1, stream);
        if (stored < 0) {
            ended = true;
            buffer[used] = '\0';
            break;
        }
        std::int64_t length = StripLineBreaks(buffer + used, stored);
        used += length;
        if (unfold && length == 0)
            break;
        // Blank lines never come back as lines.
        for (;;) {
            char c;
            if (SafeRead(stream, &c, 1) != 1) {
                ended = true;
                break;
            }
            if (!IsLineBreak(c)) {
                stream.SetMarker(-1, streamFrom_Marker);
                break;
            }
        }
        if (!unfold || ended || size - used <= 1)
            break;
        char next;
        if (stream.PeekData(&next, 1) != 1 || (next != ' ' && next != '\t'))
            break;
    }
    if (ended)
        return false;
    return std::strcmp(buffer, ".") != 0;
}

bool ReadLineFromFile(char* buffer, int size, std::FILE* file)
{
    if (!buffer || size <= 0 || !file)
        return false;
    if (!std::fgets(buffer, size, file))
        buffer[0] = '\0';
    StripLineBreaks(buffer, std::int64_t(std::strlen(buffer)));
    int c;
    while ((c = std::getc(file)) != EOF && IsLineBreak(char(c))) {
    }
    if (c == EOF)
        return false;
    std::ungetc(c, file);
    return true;
}

char* GetOneLineFromFile(char* buffer, int size, std::FILE* file)
{
    if (!buffer || size <= 0 || !file)
        return nullptr;
    int stored = 0;
    while (stored < size - 1) {
        int c = std::getc(file);
        if (c == EOF) {
            if (stored == 0 || std::ferror(file))
                return nullptr;
            break;
        }
        buffer[stored++] = char(c);
        if (IsLineBreak(char(c)))
            break;
    }
    buffer[stored] = '\0';
    return buffer;
}

namespace {

// The index just past the last CR or LF of the bytes, 0 when there is none.
std::int64_t PastLastLineBreak(const char* bytes, std::int64_t count)
{
    for (std::int64_t i = count; i > 0; --i)
        if (IsLineBreak(bytes[i - 1]))
            return i;
    return 0;
}

std::int64_t ReadChunk(char* buffer, std::int64_t size, std::FILE* file, bool* tooLong)
{
    if (tooLong)
        *tooLong = false;
    if (!buffer || size <= 1 || !file)
        return 0;
    std::int64_t want = size - 1;
    std::int64_t n = std::int64_t(std::fread(buffer, 1, std::size_t(want), file));
    // A failed read must not pass for the end of the file: a caller would
    // take a part of its data for the whole of it.
    if (n < want && std::ferror(file))
        throw errno != 0 ? OSErrFromErrno(errno) : kIOErr;
    if (n == 0)
        return 0;
    if (n < want || std::feof(file)) {
        buffer[n] = '\0';
        return n;
    }
    std::int64_t cut = PastLastLineBreak(buffer, n);
    if (cut == 0) {
        if (tooLong) {
            *tooLong = true;
            std::fseek(file, -long(n), SEEK_CUR);
            return 0;
        }
        return n;
    }
    if (cut < n)
        std::fseek(file, -long(n - cut), SEEK_CUR);
    return cut;
}

}  // namespace

std::int64_t ReadChunkFromFile(char* buffer, std::int64_t size, std::FILE* file)
{
    return ReadChunk(buffer, size, file, nullptr);
}

std::int64_t ReadChunkFromFileCheckSize(char* buffer, std::int64_t size, std::FILE* file, bool& tooLong)
{
    return ReadChunk(buffer, size, file, &tooLong);
}

std::int64_t ReadChunkFromFileRefNum(char* buffer, std::int64_t size, int fd)
{
    if (!buffer)
        throw kNilPointerErr;
    if (size <= 1 || fd < 0)
        return 0;
    std::int64_t want = size - 1;
    std::int64_t n = 0;
    bool atEnd = false;
    while (n < want) {
        ssize_t got = ::read(fd, buffer + n, std::size_t(want - n));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw OSErrFromErrno(errno);
        }
        if (got == 0) {
            atEnd = true;
            break;
        }
        n += got;
    }
    if (n == 0)
        return 0;
    if (atEnd) {
        buffer[n] = '\0';
        return n;
    }
    std::int64_t cut = PastLastLineBreak(buffer, n);
    if (cut == 0)
        return n;
    if (cut < n)
        ::lseek(fd, -(n - cut), SEEK_CUR);
    return cut;
}

std::int64_t ReadChunkFromStream(char* buffer, std::int64_t size, TStream& stream, bool keepMIMEHeaders)
{
    if (!buffer || size <= 1)
        return 0;
    std::int64_t start = stream.GetMarker();
    if (start >= stream.GetLength())
        return 0;
    std::int64_t n = SafeRead(stream, buffer, size - 1);
    if (stream.GetMarker() >= stream.GetLength()) {
        buffer[n] = '\0';
        return n;
    }
    // Only LF counts here.
    std::int64_t cut = 0;
    for (std::int64_t i = n; i > 0; --i)
        if (buffer[i - 1] == '\n') {
            cut = i;
            break;
        }
    if (cut == 0)
        return n;
    n = cut;
    if (keepMIMEHeaders && n > size - 1000) {
        // The last line starts after the last LF before the final one.
        std::int64_t lineStart = 0;
        for (std::int64_t i = n - 1; i > 0; --i)
            if (buffer[i - 1] == '\n') {
                lineStart = i;
                break;
            }
        if (n - lineStart >= 7 && std::memcmp(buffer + lineStart, "Content", 7) == 0) {
            for (std::int64_t i = n - 401; i >= 0; --i)
                if (buffer[i] == '\n') {
                    n = i + 1;
                    break;
                }
        }
    }
    stream.SetMarker(start + n, streamFrom_Start);
    return n;
}

}  // namespace varn

#include "bodies/LineReaders.h"

#include <algorithm>

namespace varn {

void ConvertToMacText(char* text)
{
    if (text == nullptr) {
        return;
    }
    char* out = text;
    for (const char* in = text; *in != '\0'; ++in) {
        if (*in != '\n') {
            *out++ = *in;
        }
    }
    *out = '\0';
}

const char* SkipBlanks(const char* position, const char* end)
{
    if (position == nullptr) {
        return position;
    }
    while (position < end && (*position == '\0' || *position == '\r' || *position == '\n')) {
        ++position;
    }
    return position;
}

namespace {

// Whether anything can be read; clears the line either way.
bool CanRead(char* line, long lineSize, const char* source, long bytesLeft)
{
    if (line != nullptr && lineSize >= 1) {
        line[0] = '\0';
    }
    // A buffer must hold at least one byte besides the terminator, or a call
    // would consume nothing and its caller would never get further.
    return line != nullptr && lineSize >= 2 && source != nullptr && bytesLeft > 0 &&
           *source != '\0';
}

}  // namespace

const char* GetLineFromBuffer(char* line, long lineSize, const char* source, long bytesLeft,
                              bool strip)
{
    if (!CanRead(line, lineSize, source, bytesLeft)) {
        return nullptr;
    }
    const long limit = std::min(bytesLeft, lineSize - 1);
    long i = 0;
    if (!strip) {
        while (i < limit) {
            char c = source[i];
            if (c == '\0') {
                break;
            }
            line[i++] = c;
            if (c == '\n') {
                break;
            }
        }
        line[i] = '\0';
        return source + i;
    }

    while (i < limit && source[i] != '\r' && source[i] != '\n' && source[i] != '\0') {
        line[i] = source[i];
        ++i;
    }
    line[i] = '\0';
    if (i < limit && source[i] == '\0') {
        return source + i;
    }
    // Pass the line end and the blank lines after it.
    long j = i;
    while (j < limit && (source[j] == '\r' || source[j] == '\n')) {
        ++j;
    }
    return source + j;
}

const char* GetHeaderLineFromBuffer(char* line, long lineSize, const char* source,
                                    long bytesLeft, bool join, bool bareCR)
{
    if (!CanRead(line, lineSize, source, bytesLeft)) {
        return nullptr;
    }
    const char* const end = source + bytesLeft;

    // A line end at the start: the empty line that ends a header block.
    if (source[0] == '\r' && bytesLeft >= 2 && source[1] == '\n') {
        return source + 2;
    }
    if (source[0] == '\n' || (source[0] == '\r' && bareCR)) {
        return source + 1;
    }

    const long capacity = lineSize - 1;
    long out = 0;
    const char* p = source;
    for (;;) {
        long lineEnd = 0;
        while (p < end && out < capacity) {
            char c = *p;
            if (c == '\0') {
                line[out] = '\0';
                return p;
            }
            if (c == '\n') {
                lineEnd = 1;
                break;
            }
            if (c == '\r') {
                if (p + 1 < end && p[1] == '\n') {
                    lineEnd = 2;
                    break;
                }
                if (bareCR) {
                    lineEnd = 1;
                    break;
                }
            }
            line[out++] = c;
            ++p;
        }
        if (lineEnd == 0) {
            // The buffer is full or the source ran out.  A line end right
            // here belongs to this line: left behind, it would read as the
            // empty line that ends the header block.
            if (out == capacity && p < end) {
                if (*p == '\n' || (*p == '\r' && bareCR && !(p + 1 < end && p[1] == '\n'))) {
                    ++p;
                } else if (*p == '\r' && p + 1 < end && p[1] == '\n') {
                    p += 2;
                }
            }
            line[out] = '\0';
            return p;
        }
        const char* next = p + lineEnd;
        if (join && next < end && (*next == ' ' || *next == '\t')) {
            p = next;  // a fold: the next line continues this one
            continue;
        }
        line[out] = '\0';
        return next;
    }
}

}  // namespace varn

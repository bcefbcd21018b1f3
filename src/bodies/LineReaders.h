// The line readers with which the parsers walk their buffers, and two small
// helpers on raw text.  The readers never read past the byte count they are
// given nor write past the line buffer, and every call that answers a
// position has consumed at least one byte, so loops over them end.
#pragma once

#include <cstddef>

namespace varn {

// Removes every LF byte in place, leaving CR line ends.
void ConvertToMacText(char* text);

// The position after any run of NUL, CR and LF bytes at position, at most end.
const char* SkipBlanks(const char* position, const char* end);

// Reads the next line of [source, source + bytesLeft) into line, a buffer of
// lineSize bytes, NUL-terminated.  With strip off the line keeps its LF (CR
// is an ordinary byte); with strip on the line end is dropped and the blank
// lines after it are passed over too.  A line longer than the buffer is cut
// and its rest comes as the next line.  A NUL byte ends the line, and the
// answer is then that NUL's position, so the next call reads nothing.
// Answers the position after what was read, or null when nothing could be
// read (no bytes left, a NUL at source, or a buffer too small for a byte).
const char* GetLineFromBuffer(char* line, long lineSize, const char* source, long bytesLeft,
                              bool strip);

// Reads the next header line.  CR LF and LF end a line (a bare CR only with
// bareCR) and are not kept; a source starting with a line end gives the
// empty line that ends a header block.  With join, a line end followed by a
// blank or tab is a fold: the next line is appended, starting with that
// blank or tab.  Answers the position after what was read, or null as above.
const char* GetHeaderLineFromBuffer(char* line, long lineSize, const char* source,
                                    long bytesLeft, bool join, bool bareCR);

}  // namespace varn

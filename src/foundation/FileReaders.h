// Reading text files and streams by lines, and by chunks that end on a line
// break (the file or stream is moved back over the cut bytes, so the next
// chunk starts on a new line).
#pragma once

#include "foundation/TStream.h"

#include <cstdint>
#include <cstdio>

namespace varn {

// Reads one line of at most size - 1 bytes at the stream's marker into
// buffer, without its CR/LF, and skips the blank lines after it.  With
// unfold, following lines that begin with a blank or tab are appended
// (header continuation lines) and an empty line ends the call.
// Answers true for a line, false at the end of the stream and for the line
// "." (the end of data of the news protocol).
// NOTE: false is also the answer when the stream ended during this call
// after a line was stored: a caller must still handle a non-empty buffer
// when the answer is false.
bool ReadLineFromStream(char* buffer, std::int64_t size, TStream& stream, bool unfold);

// Reads a line (fgets, at most size - 1 bytes), removes up to two trailing
// CR/LF and skips further CR/LF.  False when the file ended while skipping.
bool ReadLineFromFile(char* buffer, int size, std::FILE* file);
// Reads up to and including the first CR or LF, at most size - 1 bytes,
// NUL-terminated.  Null for size <= 0, at the end of the file and on a read
// error.
char* GetOneLineFromFile(char* buffer, int size, std::FILE* file);

// Reads up to size - 1 bytes; 0 at the end.  When the file ended during the
// read the bytes are NUL-terminated; otherwise the chunk is cut after its
// last CR or LF (no NUL), and a chunk without either is returned whole.
// Answers the byte count; a read error is thrown as its file error code.
std::int64_t ReadChunkFromFile(char* buffer, std::int64_t size, std::FILE* file);
// The same, except that a full chunk without CR or LF sets tooLong, moves
// the file back to where the read began and answers 0.
std::int64_t ReadChunkFromFileCheckSize(char* buffer, std::int64_t size, std::FILE* file, bool& tooLong);
// ReadChunkFromFile for an open descriptor; a null buffer throws 'nilP'.
std::int64_t ReadChunkFromFileRefNum(char* buffer, std::int64_t size, int fd);
// Reads the next chunk of at most size - 1 bytes at the stream's marker; at
// the end of the stream the bytes are NUL-terminated, otherwise the chunk
// is cut after its last LF.  With keepMIMEHeaders, a chunk longer than
// size - 1000 whose last line begins with "Content" is cut further back,
// after the last LF at least 401 bytes before its end, so that a part's
// header lines come together in the next chunk.  0 at the end.
std::int64_t ReadChunkFromStream(char* buffer, std::int64_t size, TStream& stream, bool keepMIMEHeaders);

}  // namespace varn

// uuencode, one line at a time, into a buffer the caller owns.
#pragma once

#include "subjects/DecodeLineResult.h"
#include "subjects/MimeTypes.h"

#include <cstddef>
#include <cstdint>

namespace varn {

class UUDecoder {
public:
    // The buffer holds capacity bytes; nothing is written past it.
    UUDecoder(void* buffer, std::size_t capacity);

    // Decodes one line given without its line end.  Answers 0 go on, 1 a
    // line that is not uuencode or does not fit, 3 the "end" line.
    DecodeLineResult Decode(const char* line, std::size_t length);

    std::int32_t GetNumDecodeErrors() const { return fErrors; }
    MimeSubtypeCode GetGuessedFileType() const { return fGuessedType; }
    // "untitled" until a begin line gives a name.
    const char* GetFileName() const { return fFileName; }
    // Bytes written into the buffer.
    std::size_t GetActualLength() const { return fDecoded; }
    std::int32_t GetState() const { return fState; }

    // Whether a line looks like uuencoded data (or its zero-length or end
    // line).
    static bool IsUULine(const char* line, std::size_t length);
    // Whether a line is a begin line: "begin " and three or four digits.
    static bool IsBeginLine(const char* line, std::size_t length);

private:
    DecodeLineResult DecodeData(const char* line, std::size_t length);

    std::int32_t fErrors = 0;
    std::int32_t fState = 0;  // 0 nothing seen, 1 data, 2 after the empty line, 3 after "end"
    unsigned char* fBuffer;
    std::size_t fCapacity;
    std::size_t fDecoded = 0;
    char fFileName[256] = "untitled";
    MimeSubtypeCode fGuessedType = 0;
};

}  // namespace varn

// Quoted-printable text, fed in pieces of any size with its line ends, into
// a buffer the caller owns.  Soft line breaks ("=" before a line end) vanish
// here, so callers get the text exactly as it was before encoding.
#pragma once

#include "subjects/DecodeLineResult.h"

#include <cstddef>
#include <cstdint>

namespace varn {

class QPDecoder {
public:
    // With underscores on ('_' stands for a blank, as in encoded words) the
    // decoder also drops "=00", so the result fits in a C string.
    QPDecoder(void* buffer, std::size_t capacity, bool underscores = false);

    // Decodes the text.  A call with no text or length 0 ends it and counts
    // an error for a dangling '='.  Answers 1 when the buffer is full or no
    // text is given, else 0.
    DecodeLineResult Decode(const char* text, std::size_t length);

    std::int32_t GetNumDecodeErrors() const { return fErrors; }
    std::size_t GetActualLength() const { return fDecoded; }

private:
    bool Put(unsigned char c);

    unsigned char fPrevious = 0;
    // Blanks written since the last other byte: a line end takes them back.
    std::size_t fPendingBlanks = 0;
    int fState = 0;  // 0 plain, 1 after '=', 2 after '=' and a byte, 3 after a soft CR
    std::int32_t fErrors = 0;
    std::size_t fDecoded = 0;
    unsigned char* fBuffer;
    std::size_t fCapacity;
    bool fUnderscores;
};

}  // namespace varn

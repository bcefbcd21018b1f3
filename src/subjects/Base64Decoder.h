// Base64 body text, fed in pieces of any size, into a buffer the caller
// owns.  Damage is counted, not fatal: the caller decides what an error count
// means.
#pragma once

#include "subjects/DecodeLineResult.h"

#include <cstddef>
#include <cstdint>

namespace varn {

class Base64Decoder {
public:
    Base64Decoder(void* buffer, std::size_t capacity);

    // Decodes the text; a call with length 0 ends the text and counts
    // missing or extra padding.  Answers 1 for no text (a null pointer) or
    // when the buffer is full, else 0.
    DecodeLineResult Decode(const char* text, std::size_t length);

    std::int32_t GetNumDecodeErrors() const { return fErrors; }
    std::size_t GetActualLength() const { return fDecoded; }

    // Plain bodies are never taken for Base64 by a line test.
    static bool IsBase64Line(const char*, std::size_t) { return false; }

private:
    int fQuad = 0;
    std::int32_t fErrors = 0;
    std::int32_t fPadding = 0;
    unsigned fPartial = 0;
    std::size_t fDecoded = 0;
    unsigned char* fBuffer;
    std::size_t fCapacity;
};

}  // namespace varn

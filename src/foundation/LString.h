// Length-byte strings: a byte L followed by L bytes of text (at most 255).
//
// LString manages such a string in storage owned by a subclass and offers
// bounded assign, append, insert, remove and search; LStr255 is the 256-byte
// scratch form that lives on the stack or inside other objects and never
// touches the heap.  The static members convert between length-byte and
// NUL-terminated strings in place.
//
// Every cut (to the capacity, to 255 bytes) falls on a UTF-8 character
// boundary: a multi-byte character that does not fit is dropped whole.  Text
// in other encodings is cut at exactly the limit.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varn {

// Compares text a (lenA bytes) with text b (lenB bytes): negative, 0 or
// positive.
using TextCompareFunc = std::int16_t (*)(const void* a, const void* b, std::int16_t lenA,
                                         std::int16_t lenB);

class LString {
public:
    virtual ~LString() = default;
    LString(const LString&) = delete;
    LString& operator=(const LString&) = delete;

    std::uint8_t Length() const { return mString[0]; }
    bool IsEmpty() const { return mString[0] == 0; }
    std::uint16_t Capacity() const { return mCapacity; }  // including the length byte
    // The managed length-byte string.
    StringPtr TextPtr() { return mString; }
    ConstStringPtr TextPtr() const { return mString; }
    operator StringPtr() { return mString; }
    operator ConstStringPtr() const { return mString; }
    // The text bytes (not NUL-terminated).
    std::string_view View() const
    {
        return {reinterpret_cast<const char*>(mString + 1), mString[0]};
    }

    TextCompareFunc CompareFunc() const { return mCompare; }
    void SetCompareFunc(TextCompareFunc compare) { mCompare = compare; }

    // Positions are 1-based.  Every result is cut to Capacity() - 1 bytes.
    LString& Assign(ConstStringPtr pstr);          // null gives empty
    LString& Assign(const char* text);             // NUL-terminated; null gives empty
    LString& Assign(const void* bytes, std::size_t count);
    LString& Append(const void* bytes, std::size_t count);
    LString& Append(const char* text);             // NUL-terminated
    // Position 0 means 1, a position past the end means Length() + 1; the
    // inserted bytes are cut to what fits.
    LString& Insert(const void* bytes, std::size_t count, std::size_t position);
    // Nothing when position > Length(); position 0 means 1; the count is
    // clipped to the end of the text.
    LString& Remove(std::size_t position, std::size_t count);
    // First position >= start where the count bytes occur (compared with the
    // compare function); 0 when none.
    std::size_t Find(const void* bytes, std::size_t count, std::size_t start = 1) const;
    bool BeginsWith(const void* bytes, std::size_t count) const;
    bool EndsWith(const void* bytes, std::size_t count) const;

    // ---- Free functions over length-byte strings ----

    // Length of a NUL-terminated text, at most 255; 0 for null.
    static std::uint8_t CStringLength(const char* text);
    // Copies src into dst, a buffer of dstSize bytes including the length
    // byte, cutting the text to fit; a null src gives an empty dst.
    static StringPtr CopyPStr(ConstStringPtr src, StringPtr dst, std::size_t dstSize);
    // NUL-terminated text to length-byte string in place; text without a NUL
    // among its first 255 bytes keeps its first 255.  The buffer must hold
    // 256 bytes for such a text.  Null is returned as is.
    static StringPtr CToPStr(char* buffer);
    // Length-byte string to NUL-terminated text in place.
    static char* PToCStr(StringPtr buffer);
    // Appends src's text to dst's as far as capacity - 1 text bytes allow.
    static StringPtr AppendPStr(StringPtr dst, ConstStringPtr src, std::size_t capacity = 256);
    // The four bytes of code, most significant first, as a length-byte string.
    static StringPtr FourCharCodeToPStr(OSType code, StringPtr dst);
    // Byte-wise, case-sensitive comparison of two texts, each cut at its
    // length and at its first NUL; an absent text is empty.
    static std::int16_t ToolboxCompareText(const void* a, const void* b, std::int16_t lenA,
                                           std::int16_t lenB);

protected:
    LString(std::uint16_t capacity, StringPtr storage);

    StringPtr mString;
    TextCompareFunc mCompare;
    std::uint16_t mCapacity;
};

class LStr255 : public LString {
public:
    LStr255();
    LStr255(const LStr255& other);
    LStr255(ConstStringPtr pstr);
    LStr255(const char* text);
    explicit LStr255(std::int32_t number);

    LStr255& operator=(const LStr255& other);
    LStr255& operator=(ConstStringPtr pstr);
    LStr255& operator=(const char* text);

private:
    unsigned char mStorage[256];
};

}  // namespace varn

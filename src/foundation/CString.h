// The string of every persistent property: one heap buffer holding a length
// byte L, L bytes of UTF-8 text (at most 255) and a NUL, so that the same
// buffer is both a length-byte and a NUL-terminated string.  It converts to
// and from the other representations properties use, chosen by a
// four-character type code.
//
// Every empty CString points at one shared, read-only two-byte buffer, so the
// many empty properties of a header list cost no allocation.  Buffers are
// exactly L + 2 bytes from the standard global allocator.  Text longer than
// 255 bytes is cut on a UTF-8 character boundary.
#pragma once

#include "foundation/VarnTypes.h"

#include <cstddef>
#include <cstdint>

namespace varn {

// The platform's Unicode name record: a unit count and up to 255 UTF-16
// units, in native byte order.
struct HFSUniStr255 {
    std::uint16_t length;
    char16_t unicode[255];
};

class CString {
public:
    CString() noexcept;
    CString(const char* text);                 // cut to 255 bytes; null gives empty
    CString(ConstStringPtr pstr);              // null gives empty
    CString(const CString& other);
    CString(CString&& other) noexcept;         // leaves other empty
    ~CString();

    CString& operator=(const char* text);
    CString& operator=(ConstStringPtr pstr);
    CString& operator=(const CString& other);
    CString& operator=(CString&& other) noexcept;

    // Byte-for-byte equality of the NUL-terminated texts (null is empty).
    bool operator==(const char* text) const;
    bool operator==(const CString& other) const;
    // Equal length and equal bytes.
    bool operator==(ConstStringPtr pstr) const;

    std::uint8_t Length() const { return mBuffer[0]; }
    bool IsEmpty() const { return mBuffer[0] == 0; }
    const char* c_str() const { return reinterpret_cast<const char*>(mBuffer + 1); }
    ConstStringPtr PStr() const { return mBuffer; }
    // Whether this string uses the shared empty buffer.
    bool UsesSharedEmptyBuffer() const;

    // Stores a value given in the representation named by code ('cstr',
    // 'text', 'pstr', 'strC', 'strp'), then turns every byte 0-31 of the text
    // into a blank.  Other codes only apply the blank rule.
    void SetValue(OSType code, const void* value);
    // Writes the text in the representation named by code; other codes write
    // nothing.  'strU' and 'stFN' fill an HFSUniStr255 ('stFN' after making
    // the name safe as a file name); a conversion failure throws the
    // system's error number as an OSErr.
    void GetValue(OSType code, void* destination) const;

private:
    void Store(const void* bytes, std::size_t length);
    void Release() noexcept;

    unsigned char* mBuffer;
};

}  // namespace varn

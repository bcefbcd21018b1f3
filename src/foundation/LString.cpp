/*
 * Edits length-prefixed strings in fixed buffers: byte 0 holds the length and the text starts at
 * byte 1, so positions are 1-based and 0 can mean "not found". LString works on storage supplied
 * by its creator, and LStr255 supplies its own 256 bytes. Assigning and inserting shorten the
 * incoming text to the room available instead of failing. Searches go through the replaceable
 * mCompare function, while the static helpers work on bare buffers.
 */
#include "foundation/LString.h"

#include "foundation/TextUtilities.h"

#include <cstring>
#include <string>

namespace varn {

// Keeps the pointer to storage without copying it, so the buffer must outlive the string. The
// capacity includes the length byte: 256 leaves room for 255 bytes of text.
LString::LString(std::uint16_t capacity, StringPtr storage)
    : mString(storage),
      mCompare(&LString::ToolboxCompareText),
      // The length byte cannot count beyond 255.
      mCapacity(capacity > 256 ? 256 : capacity)
{
    mString[0] = 0;
}

LString& LString::Assign(ConstStringPtr pstr)
{
    if (pstr == nullptr)
        return Assign(static_cast<const void*>(nullptr), 0);
    return Assign(pstr + 1, pstr[0]);
}

LString& LString::Assign(const char* text)
{
    return Assign(text, text ? std::strlen(text) : 0);
}

LString& LString::Assign(const void* bytes, std::size_t count)
{
    if (bytes == nullptr || count == 0) {
        mString[0] = 0;
        return *this;
    }
    std::size_t n = Utf8CutLength(bytes, count, mCapacity - 1u);
    // memmove lets the source lie inside this string; the length byte is written last, after the
    // text has moved.
    std::memmove(mString + 1, bytes, n);
    mString[0] = static_cast<unsigned char>(n);
    return *this;
}

LString& LString::Append(const void* bytes, std::size_t count)
{
    return Insert(bytes, count, static_cast<std::size_t>(Length()) + 1);
}

LString& LString::Append(const char* text)
{
    return Append(text, text ? std::strlen(text) : 0);
}

// Only the new text is shortened, never the text already there. Inserting 2 bytes at position 3 of
// "abcd" moves "cd" from position 3 to 5, fills 3 and 4, and sets the length to 6.
LString& LString::Insert(const void* bytes, std::size_t count, std::size_t position)
{
    if (bytes == nullptr || count == 0)
        return *this;
    const std::size_t len = Length();
    if (position == 0)
        position = 1;
    if (position > len + 1)
        position = len + 1;
    const std::size_t n = Utf8CutLength(bytes, count, mCapacity - 1u - len);
    if (n == 0)
        return *this;
    // Bytes taken from this very string would move under our feet.
    std::string own;
    const auto* src = static_cast<const unsigned char*>(bytes);
    if (src >= mString && src < mString + mCapacity) {
        own.assign(reinterpret_cast<const char*>(src), n);
        src = reinterpret_cast<const unsigned char*>(own.data());
    }
    unsigned char* at = mString + position;
    std::memmove(at + n, at, len + 1 - position);
    std::memcpy(at, src, n);
    mString[0] = static_cast<unsigned char>(len + n);
    return *this;
}

LString& LString::Remove(std::size_t position, std::size_t count)
{
    const std::size_t len = Length();
    if (position > len || count == 0)
        return *this;
    if (position == 0)
        position = 1;
    // Must come before the move, whose byte count would otherwise wrap below zero. Removing 3
    // bytes at position 2 of "abcdef" moves the 2 bytes "ef" down to position 2 and leaves length
    // 3.
    if (count > len - position + 1)
        count = len - position + 1;
    std::memmove(mString + position, mString + position + count, len + 1 - position - count);
    mString[0] = static_cast<unsigned char>(len - count);
    return *this;
}

std::size_t LString::Find(const void* bytes, std::size_t count, std::size_t start) const
{
    const std::size_t len = Length();
    if (bytes == nullptr || count == 0 || count > len)
        return 0;
    if (start == 0)
        start = 1;
    // The count is at most the length, hence at most 255, and fits the 16-bit parameter.
    const auto n = static_cast<std::int16_t>(count);
    // The last start tried is len + 1 - count: for length 5 and count 2 that is position 4,
    // covering bytes 4 and 5.
    for (std::size_t pos = start; pos + count <= len + 1; ++pos)
        if (mCompare(mString + pos, bytes, n, n) == 0)
            return pos;
    return 0;
}

bool LString::BeginsWith(const void* bytes, std::size_t count) const
{
    if (count > Length())
        return false;
    const auto n = static_cast<std::int16_t>(count);
    // With ToolboxCompareText an empty prefix matches any string, since both lengths are 0.
    return mCompare(mString + 1, bytes, n, n) == 0;
}

bool LString::EndsWith(const void* bytes, std::size_t count) const
{
    if (count > Length())
        return false;
    const auto n = static_cast<std::int16_t>(count);
    return mCompare(mString + 1 + Length() - count, bytes, n, n) == 0;
}

// ---- Free functions ----------------------------------------------------------

std::uint8_t LString::CStringLength(const char* text)
{
    return text ? static_cast<std::uint8_t>(strnlen(text, 255)) : 0;
}

StringPtr LString::CopyPStr(ConstStringPtr src, StringPtr dst, std::size_t dstSize)
{
    if (dst == nullptr || dstSize == 0)
        return dst;
    if (src == nullptr) {
        dst[0] = 0;
        return dst;
    }
    // At most src[0] bytes are copied, so the result fits the length byte even when dstSize is
    // larger than 256.
    std::size_t n = Utf8CutLength(src + 1, src[0], dstSize - 1);
    std::memmove(dst + 1, src + 1, n);
    dst[0] = static_cast<unsigned char>(n);
    return dst;
}

StringPtr LString::CToPStr(char* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    // Looking at byte 255 tells whether a cut there splits a character.
    std::size_t len = strnlen(buffer, 256);
    len = Utf8CutLength(buffer, len, 255);
    // The text moves up one byte over its terminator, so a string that was not cut needs no extra
    // room: "abc" and its zero take 4 bytes, as do the length byte and "abc".
    std::memmove(buffer + 1, buffer, len);
    auto* pstr = reinterpret_cast<StringPtr>(buffer);
    pstr[0] = static_cast<unsigned char>(len);
    return pstr;
}

char* LString::PToCStr(StringPtr buffer)
{
    if (buffer == nullptr)
        return nullptr;
    // The length must be read before the move overwrites byte 0. The terminator then takes the
    // place of the last text byte, so the buffer does not grow.
    std::size_t len = buffer[0];
    std::memmove(buffer, buffer + 1, len);
    buffer[len] = 0;
    return reinterpret_cast<char*>(buffer);
}

StringPtr LString::AppendPStr(StringPtr dst, ConstStringPtr src, std::size_t capacity)
{
    if (dst == nullptr || src == nullptr || capacity == 0)
        return dst;
    if (capacity > 256)
        capacity = 256;
    const std::size_t len = dst[0];
    // Keeps capacity - 1 - len below from wrapping when the destination is already full.
    if (len >= capacity - 1)
        return dst;
    std::size_t n = Utf8CutLength(src + 1, src[0], capacity - 1 - len);
    std::memmove(dst + 1 + len, src + 1, n);
    dst[0] = static_cast<unsigned char>(len + n);
    return dst;
}

// Writes the high byte first, so 0x41424344 becomes "ABCD" on any byte order. The destination
// needs 5 bytes.
StringPtr LString::FourCharCodeToPStr(OSType code, StringPtr dst)
{
    if (dst == nullptr)
        return dst;
    dst[0] = 4;
    dst[1] = static_cast<unsigned char>(code >> 24);
    dst[2] = static_cast<unsigned char>(code >> 16);
    dst[3] = static_cast<unsigned char>(code >> 8);
    dst[4] = static_cast<unsigned char>(code);
    return dst;
}

std::int16_t LString::ToolboxCompareText(const void* a, const void* b, std::int16_t lenA,
                                         std::int16_t lenB)
{
    // Each text ends at its first zero byte or at its given length, whichever comes first; null or
    // a non-positive length counts as empty.
    auto cut = [](const void* text, std::int16_t len) -> std::size_t {
        if (text == nullptr || len <= 0)
            return 0;
        const void* nul = std::memchr(text, 0, static_cast<std::size_t>(len));
        return nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) -
                                              static_cast<const unsigned char*>(text))
                   : static_cast<std::size_t>(len);
    };
    const std::size_t na = cut(a, lenA);
    const std::size_t nb = cut(b, lenB);
    const std::size_t common = na < nb ? na : nb;
    // Bytes compare as unsigned values. memcmp is skipped when nothing is shared, because a
    // pointer may then be null.
    int diff = common ? std::memcmp(a, b, common) : 0;
    // On a shared prefix the shorter text sorts first: "ab" against "abc" gives -1.
    if (diff == 0)
        diff = (na > nb) - (na < nb);
    return static_cast<std::int16_t>((diff > 0) - (diff < 0));
}

// ---- LStr255 --------------------------------------------------------------------

LStr255::LStr255() : LString(sizeof mStorage, mStorage) {}

// The base is pointed at this object's own mStorage, not at the other's. Only the length byte and
// the text it counts are copied.
LStr255::LStr255(const LStr255& other) : LString(sizeof mStorage, mStorage)
{
    mCompare = other.mCompare;
    std::memcpy(mStorage, other.mStorage, other.mStorage[0] + 1u);
}

LStr255::LStr255(ConstStringPtr pstr) : LString(sizeof mStorage, mStorage) { Assign(pstr); }

LStr255::LStr255(const char* text) : LString(sizeof mStorage, mStorage) { Assign(text); }

LStr255::LStr255(std::int32_t number) : LString(sizeof mStorage, mStorage)
{
    NumToPString(number, mStorage, sizeof mStorage);
}

LStr255& LStr255::operator=(const LStr255& other)
{
    // Besides saving work, this keeps memcpy from being given overlapping ranges.
    if (this != &other) {
        mCompare = other.mCompare;
        std::memcpy(mStorage, other.mStorage, other.mStorage[0] + 1u);
    }
    return *this;
}

// Leaves mCompare unchanged, whereas assigning another LStr255 takes over its comparison function
// too.
LStr255& LStr255::operator=(ConstStringPtr pstr)
{
    Assign(pstr);
    return *this;
}

LStr255& LStr255::operator=(const char* text)
{
    Assign(text);
    return *this;
}

}  // namespace varn

/*
 * Orders list items by reading one property from each object at every comparison, so nothing is
 * cached here and a changed property counts from the next call. The object comparators receive
 * pointers to list slots; ObjectAt yields the object, a helper fetches its value under the key and
 * type given to SetTagType, and a null object is never queried. CStringComparator needs no objects
 * and works on the characters and sizes it is handed. Compare answers negative, zero or positive,
 * and Clone carries the settings into a separate comparator.
 */
#include "store/ObjectComparators.h"

#include "foundation/TextUtilities.h"

#include <algorithm>
#include <cstring>

namespace varn {

namespace {

// The text of an object's property, or null when it gives none.  'strp'
// answers a pointer to the object's own text; other codes are read into
// the caller's buffer.
const char* TextOf(const CVarnObject* object, PropertyKey key, TypeCode type, char (&buffer)[256])
{
    if (object == nullptr)
        return nullptr;
    // The answer of getValue is not needed here: text starts out null and stays null unless a
    // pointer is written into it.
    if (type == 'strp') {
        const char* text = nullptr;
        object->getValue(key, type, &text, sizeof text);
        return text;
    }
    // Every other type code is read as 'cstr', whatever fType says, because the callers hand the
    // result to stricmp and need NUL-terminated text.
    buffer[0] = 0;
    if (!object->getValue(key, 'cstr', buffer, sizeof buffer))
        return nullptr;
    return buffer;
}

}  // namespace

std::atomic<CObjectStringComparator*> CObjectStringComparator::sInstance{nullptr};
std::atomic<CObjectCharComparator*> CObjectCharComparator::sInstance{nullptr};
std::atomic<CObjectLongComparator*> CObjectLongComparator::sInstance{nullptr};
std::atomic<CStringComparator*> CStringComparator::sInstance{nullptr};

// ---------------------------------------------------------------------------

std::int32_t CObjectStringComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    // Each side needs its own buffer: both texts must be intact at the same time when they are
    // read as copies.
    char bufferA[256];
    char bufferB[256];
    const char* textA = TextOf(ObjectAt(a), fKey, fType, bufferA);
    const char* textB = TextOf(ObjectAt(b), fKey, fType, bufferB);
    if (textA == nullptr || textB == nullptr)
        return 0;
    return stricmp(textA, textB);
}

bool CObjectStringComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    char bufferA[256];
    char bufferB[256];
    const char* textA = TextOf(ObjectAt(a), fKey, fType, bufferA);
    const char* textB = TextOf(ObjectAt(b), fKey, fType, bufferB);
    // Both texts must be present for a match; "News" and "NEWS" then match, since case is ignored.
    return textA != nullptr && textB != nullptr && stricmp(textA, textB) == 0;
}

LComparator* CObjectStringComparator::Clone()
{
    // The copy takes fKey and fType along, and a later SetTagType on this comparator does not
    // reach it.
    return new CObjectStringComparator(*this);
}

CObjectStringComparator* CObjectStringComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---------------------------------------------------------------------------

namespace {
std::uint8_t CharOf(const CVarnObject* object, PropertyKey key, TypeCode type)
{
    std::uint8_t value = '0';
    if (object != nullptr)
        object->getValue(key, type, &value, sizeof value);
    return value;
}
}  // namespace

std::int32_t CObjectCharComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    // Widening before the subtraction keeps the sign: 'A' (65) against an unanswered '0' (48)
    // gives 17, and the result stays within -255 to 255.
    return std::int32_t(CharOf(ObjectAt(a), fKey, fType)) - std::int32_t(CharOf(ObjectAt(b), fKey, fType));
}

bool CObjectCharComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    return CharOf(ObjectAt(a), fKey, fType) == CharOf(ObjectAt(b), fKey, fType);
}

LComparator* CObjectCharComparator::Clone()
{
    return new CObjectCharComparator(*this);
}

CObjectCharComparator* CObjectCharComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---------------------------------------------------------------------------

std::uint32_t CObjectLongComparator::ValueOf(const CVarnObject* object) const
{
    if (object == nullptr)
        return 0;
    // The slot must match the width of the type, since its size is what getValue is told. Unsigned
    // slots are then widened with zeros, so a 16-bit -1 becomes 65535 and not 4294967295.
    switch (CVarnObject::TypeCodeSize(fType)) {
    case 1: {
        std::uint8_t v = 0;
        object->getValue(fKey, fType, &v, sizeof v);
        return v;
    }
    case 2: {
        std::uint16_t v = 0;
        object->getValue(fKey, fType, &v, sizeof v);
        return v;
    }
    default: {
        std::uint32_t v = 0;
        object->getValue(fKey, fType, &v, sizeof v);
        return v;
    }
    }
}

std::int32_t CObjectLongComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    const std::uint32_t valueA = ValueOf(ObjectAt(a));
    const std::uint32_t valueB = ValueOf(ObjectAt(b));
    // Compared, not subtracted: the difference between 3000000000 and 0 does not fit the signed
    // 32-bit result and would come out negative.
    return valueA < valueB ? -1 : (valueA > valueB ? 1 : 0);
}

bool CObjectLongComparator::IsEqualTo(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    return ValueOf(ObjectAt(a)) == ValueOf(ObjectAt(b));
}

LComparator* CObjectLongComparator::Clone()
{
    return new CObjectLongComparator(*this);
}

CObjectLongComparator* CObjectLongComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

// ---------------------------------------------------------------------------

std::int32_t CStringComparator::Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const
{
    const char* textA = static_cast<const char*>(a);
    const char* textB = static_cast<const char*>(b);
    // Only the shorter length is compared, as the strings need not end in NUL. "abc" (3) against
    // "ab" (2) ties over two characters and answers 1; with the sides swapped the last line
    // answers -1.
    if (sizeB < sizeA) {
        const int result = std::strncmp(textA, textB, sizeB);
        return result != 0 ? result : 1;
    }
    const int result = std::strncmp(textA, textB, sizeA);
    if (result != 0)
        return result;
    return sizeA < sizeB ? -1 : 0;
}

std::int32_t CStringComparator::CompareToKey(const void* item, std::uint32_t size, const void* key) const
{
    const char* text = static_cast<const char*>(key);
    // The key must end in NUL, the item need not, so its size bounds the count. Key "comp" against
    // item "comp.lang" (size 9) compares 4 characters and gives 0; an empty key compares none and
    // gives 0 too.
    const std::size_t count = std::min<std::size_t>(size, std::strlen(text));
    return std::strncmp(static_cast<const char*>(item), text, count);
}

bool CStringComparator::IsEqualToKey(const void* item, std::uint32_t size, const void* key) const
{
    return CompareToKey(item, size, key) == 0;
}

LComparator* CStringComparator::Clone()
{
    return new CStringComparator(*this);
}

CStringComparator* CStringComparator::GetComparator()
{
    return SharedInstance(sInstance);
}

}  // namespace varn

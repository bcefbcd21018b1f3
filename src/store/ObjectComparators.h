// Comparators over the items of object lists (pointers to CVarnObject) that
// order the objects by one property, and the comparator of raw strings with
// lengths used by the server group lists.
//
// Each object comparator class has one shared instance (GetComparator);
// SetTagType chooses the property key and type code it compares.  A list
// that sorts by a property installs its own Clone, so that lists sorted by
// different properties never disturb each other.
#pragma once

#include "foundation/LComparator.h"
#include "store/CVarnObject.h"

#include <atomic>
#include <cstdint>

namespace varn {

class CObjectComparator : public LComparator {
public:
    void SetTagType(PropertyKey key, TypeCode type)
    {
        fKey = key;
        fType = type;
    }
    PropertyKey GetKey() const { return fKey; }
    TypeCode GetType() const { return fType; }

protected:
    static const CVarnObject* ObjectAt(const void* item) { return *static_cast<CVarnObject* const*>(item); }

    PropertyKey fKey = kPropName;
    TypeCode fType = 'strp';
};

// The texts of the property (the lists use 'strp'), compared without regard
// to ASCII case.  An object without text compares equal to any other.
class CObjectStringComparator : public CObjectComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CObjectStringComparator* GetComparator();

private:
    static std::atomic<CObjectStringComparator*> sInstance;
};

// One byte of the property, read into a byte preset to '0' (an object that
// does not answer counts as '0'), compared as unsigned bytes.
class CObjectCharComparator : public CObjectComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CObjectCharComparator* GetComparator();

private:
    static std::atomic<CObjectCharComparator*> sInstance;
};

// The property read into a zeroed 32-bit slot (16-bit and one-byte values
// fill its low bytes) and compared as unsigned 32-bit numbers: the order of
// the counting sort, so -1 in a 'shor' property sorts after 32767.
class CObjectLongComparator : public CObjectComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CObjectLongComparator* GetComparator();

    // The value as compared.
    std::uint32_t ValueOf(const CVarnObject* object) const;

private:
    static std::atomic<CObjectLongComparator*> sInstance;
};

// Raw character strings with lengths.  The shorter of two strings that agree
// over its length sorts first.  As a key, a NUL-terminated text matches
// every item that begins with it.
class CStringComparator : public LComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    std::int32_t CompareToKey(const void* item, std::uint32_t size, const void* key) const override;
    bool IsEqualToKey(const void* item, std::uint32_t size, const void* key) const override;
    LComparator* Clone() override;
    static CStringComparator* GetComparator();

private:
    static std::atomic<CStringComparator*> sInstance;
};

}  // namespace varn

// The typed form of LArray: an array of items of type T (pointers in the
// object, header and tree lists; small fixed-size records elsewhere).  It
// adds no state: the typed accessors below only spell the item size.
#pragma once

#include "foundation/LArray.h"

#include <type_traits>

namespace varn {

template <typename T>
class TArray : public LArray {
    static_assert(std::is_trivially_copyable_v<T>, "array items are copied byte for byte");

public:
    explicit TArray(LComparator* comparator = nullptr, bool keepSorted = false)
        : LArray(sizeof(T), comparator, keepSorted)
    {
    }
    TArray(Handle items, LComparator* comparator, bool isSorted, bool keepSorted)
        : LArray(sizeof(T), items, comparator, isSorted, keepSorted)
    {
    }

    using LArray::AddItem;
    using LArray::AssignItemsAt;
    using LArray::FetchIndexOf;
    using LArray::FetchInsertIndexOf;
    using LArray::FetchItemAt;
    using LArray::InsertItemsAt;
    using LArray::Remove;
    using LArray::RemoveLastItem;

    bool FetchItemAt(ArrayIndexT index, T& item) const { return LArray::FetchItemAt(index, &item); }
    ArrayIndexT AddItem(const T& item) { return LArray::AddItem(&item, sizeof(T)); }
    ArrayIndexT InsertItemsAt(std::uint32_t count, ArrayIndexT index, const T& item)
    {
        return LArray::InsertItemsAt(count, index, &item, sizeof(T));
    }
    ArrayIndexT AssignItemsAt(std::uint32_t count, ArrayIndexT index, const T& item)
    {
        return LArray::AssignItemsAt(count, index, &item, sizeof(T));
    }
    ArrayIndexT FetchIndexOf(const T& item) const { return LArray::FetchIndexOf(&item, sizeof(T)); }
    ArrayIndexT FetchInsertIndexOf(const T& item) const { return LArray::FetchInsertIndexOf(&item, sizeof(T)); }
    void Remove(const T& item) { LArray::Remove(&item, sizeof(T)); }
    bool RemoveLastItem(T& item) { return LArray::RemoveLastItem(&item); }

    // The item at a valid 1-based index (unchecked); the reference is valid
    // only while the array's size does not change.
    T& operator[](ArrayIndexT index) { return *static_cast<T*>(GetItemPtr(index)); }
    const T& operator[](ArrayIndexT index) const { return *static_cast<const T*>(GetItemPtr(index)); }
};

}  // namespace varn

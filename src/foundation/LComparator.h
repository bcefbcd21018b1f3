// Ordering strategies for arrays: sorting, kept-sorted insertion and
// searching all go through a comparator.  Each comparator class has one
// shared instance (GetComparator), made on first use; arrays install shared
// instances without owning them.
#pragma once

#include <atomic>
#include <cstdint>

namespace varn {

// The shared instance held in slot, made on first use; when two threads race
// to make it, one instance wins and the other is dropped.
template <typename T>
T* SharedInstance(std::atomic<T*>& slot)
{
    T* instance = slot.load(std::memory_order_acquire);
    if (instance)
        return instance;
    T* made = new T;
    if (slot.compare_exchange_strong(instance, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return instance;
}

// Clears slot when it still holds the instance being destroyed.
template <typename T>
void ForgetInstance(std::atomic<T*>& slot, T* instance)
{
    slot.compare_exchange_strong(instance, nullptr, std::memory_order_acq_rel);
}

class LComparator {
public:
    LComparator() = default;
    LComparator(const LComparator&) = default;
    LComparator& operator=(const LComparator&) = default;
    virtual ~LComparator();

    // Negative, 0 or positive as item a sorts before, with or after item b.
    // The base class compares the bytes (see BlockCompare).
    virtual std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA,
                                 std::uint32_t sizeB) const;
    virtual bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const;

    // Orders an item against a key.  The base class has no key: every item
    // sorts after it and none equals it.
    virtual std::int32_t CompareToKey(const void* item, std::uint32_t size, const void* key) const;
    virtual bool IsEqualToKey(const void* item, std::uint32_t size, const void* key) const;

    // A new comparator of the same class, owned by the caller.
    virtual LComparator* Clone();

    static LComparator* GetComparator();

private:
    static std::atomic<LComparator*> sComparator;
};

// Orders 8-byte items as signed 64-bit integers.
class LLongComparator : public LComparator {
public:
    ~LLongComparator() override;

    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA,
                         std::uint32_t sizeB) const override;
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;

    static LLongComparator* GetComparator();

private:
    static std::atomic<LLongComparator*> sLongComparator;
};

}  // namespace varn

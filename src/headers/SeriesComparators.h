// The orders of a collection list: by series text without regard to case,
// by status, by content and by sort ID.  Items are collection pointers.
// Every class has one shared instance (GetComparator), made on first use
// and kept for the life of the program; Clone makes an instance the caller
// owns.
#pragma once

#include "foundation/LComparator.h"

#include <atomic>
#include <cstdint>

namespace varn {

class CFileSet;

class CSeriesComparator : public LComparator {
public:
    bool IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;

protected:
    static CFileSet* SetAt(const void* item) { return *static_cast<CFileSet* const*>(item); }
};

class CSeriesFilenameComparator : public CSeriesComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSeriesFilenameComparator* GetComparator();

private:
    static std::atomic<CSeriesFilenameComparator*> sInstance;
};

class CSeriesStatusComparator : public CSeriesComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSeriesStatusComparator* GetComparator();

private:
    static std::atomic<CSeriesStatusComparator*> sInstance;
};

class CSeriesContentComparator : public CSeriesComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSeriesContentComparator* GetComparator();

private:
    static std::atomic<CSeriesContentComparator*> sInstance;
};

// Sort IDs are compared, not subtracted: a difference of two far-apart IDs
// would overflow and reverse the order.
class CSeriesSortIDComparator : public CSeriesComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const override;
    LComparator* Clone() override;
    static CSeriesSortIDComparator* GetComparator();

private:
    static std::atomic<CSeriesSortIDComparator*> sInstance;
};

}  // namespace varn

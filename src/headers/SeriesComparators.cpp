/*
 * Orders file sets by series name, status, content or sort ID behind the LComparator interface.
 * Compare reads the same field from both sets through SetAt and answers a negative, zero or
 * positive number. GetComparator hands out one instance per class, made on first use and held in
 * sInstance, while Clone makes a new object on each call.
 */
#include "headers/SeriesComparators.h"

#include "foundation/TextUtilities.h"
#include "headers/CFileSet.h"

namespace varn {

namespace {

// Threads may race on the first call: the exchange stores made only while slot is still null. On
// failure it loads the winner's pointer into instance, so the loser deletes its own object and
// returns the winner's.
template <typename T>
T* Shared(std::atomic<T*>& slot)
{
    T* instance = slot.load();
    if (instance == nullptr) {
        T* made = new T;
        if (slot.compare_exchange_strong(instance, made))
            instance = made;
        else
            delete made;
    }
    return instance;
}

// Compares instead of subtracting, so values far apart cannot overflow or wrap: 1 against 5 gives
// -1.
template <typename T>
std::int32_t Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::atomic<CSeriesFilenameComparator*> CSeriesFilenameComparator::sInstance{nullptr};
std::atomic<CSeriesStatusComparator*> CSeriesStatusComparator::sInstance{nullptr};
std::atomic<CSeriesContentComparator*> CSeriesContentComparator::sInstance{nullptr};
std::atomic<CSeriesSortIDComparator*> CSeriesSortIDComparator::sInstance{nullptr};

// Two different sets with the same key count as equal here.
bool CSeriesComparator::IsEqualTo(const void* a, const void* b, std::uint32_t sizeA, std::uint32_t sizeB) const
{
    return Compare(a, b, sizeA, sizeB) == 0;
}

std::int32_t CSeriesFilenameComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    const char* x = SetAt(a)->GetSeries();
    const char* y = SetAt(b)->GetSeries();
    // A null name sorts as an empty one, and case is ignored.
    return stricmp(x ? x : "", y ? y : "");
}

LComparator* CSeriesFilenameComparator::Clone()
{
    return new CSeriesFilenameComparator;
}

CSeriesFilenameComparator* CSeriesFilenameComparator::GetComparator()
{
    return Shared(sInstance);
}

std::int32_t CSeriesStatusComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    // The value is read as a signed byte, so 0xFF counts as -1 and sorts before 0. Widened first,
    // the difference stays within -255 to 255.
    return std::int32_t(std::int8_t(SetAt(a)->GetStatus())) - std::int32_t(std::int8_t(SetAt(b)->GetStatus()));
}

LComparator* CSeriesStatusComparator::Clone()
{
    return new CSeriesStatusComparator;
}

CSeriesStatusComparator* CSeriesStatusComparator::GetComparator()
{
    return Shared(sInstance);
}

std::int32_t CSeriesContentComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    return std::int32_t(std::int8_t(SetAt(a)->GetContent())) - std::int32_t(std::int8_t(SetAt(b)->GetContent()));
}

LComparator* CSeriesContentComparator::Clone()
{
    return new CSeriesContentComparator;
}

CSeriesContentComparator* CSeriesContentComparator::GetComparator()
{
    return Shared(sInstance);
}

std::int32_t CSeriesSortIDComparator::Compare(const void* a, const void* b, std::uint32_t, std::uint32_t) const
{
    return Order(SetAt(a)->GetSortID(), SetAt(b)->GetSortID());
}

LComparator* CSeriesSortIDComparator::Clone()
{
    return new CSeriesSortIDComparator;
}

CSeriesSortIDComparator* CSeriesSortIDComparator::GetComparator()
{
    return Shared(sInstance);
}

}  // namespace varn

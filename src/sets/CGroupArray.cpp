/*
 * Holds the lines of a group list in one block with a table of line ends, and finds, removes,
 * sorts and appends them by 1-based index. Line gives a view into that block, and NameOfLine and
 * EstimateOfLine take such a view apart. fIsSorted chooses how a name is looked up: by halving
 * while it is set, line by line otherwise. A sort with work to do ends in ReorderLines, which
 * moves the bytes and sets both sorted flags anew. For a long list the caller reserves room,
 * appends the lines unsorted and calls Sort once at the end.
 */
#include "sets/CGroupArray.h"

#include "store/ObjectComparators.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <numeric>
#include <vector>

namespace varn {

namespace {

// Orders a name before, with or after the name part of a line, as the
// C-string comparator orders texts: bytes first, the shorter text first when
// one starts the other.
int CompareNames(std::string_view a, std::string_view b)
{
    const std::size_t common = std::min(a.size(), b.size());
    if (common > 0) {
        const int result = std::memcmp(a.data(), b.data(), common);
        if (result != 0)
            return result;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

[[noreturn]] void ThrowMemFull()
{
    throw OSErr(kMemFullErr);
}

}  // namespace

CGroupArray::CGroupArray(bool keepSorted) : LVariableArray(new CStringComparator, keepSorted) {}

CGroupArray::CGroupArray(Handle lines, Handle offsets, bool isSorted, bool keepSorted)
    : LVariableArray(lines, offsets, new CStringComparator, isSorted, keepSorted)
{
}

// A count of 1 goes through the checks of RemoveItemAt. That method then names the base class in
// its call, since a plain RemoveItemsAt there would come back here without end.
void CGroupArray::RemoveItemsAt(std::uint32_t count, ArrayIndexT index)
{
    if (count == 1)
        RemoveItemAt(index);
}

void CGroupArray::RemoveItemAt(ArrayIndexT index)
{
    if (IsLocked() || !ValidIndex(index))
        return;
    const std::string_view line = Line(index);
    if (line.find('\r') == std::string_view::npos)
        return;
    // The whole item goes, a NUL after its CR included: leaving that byte
    // behind would make it the start of the next line.
    LVariableArray::RemoveItemsAt(1, index);
}

// The view points into the array's own storage, so it must not be kept across a call that inserts,
// removes or reorders lines.
std::string_view CGroupArray::Line(ArrayIndexT index) const
{
    if (!ValidIndex(index))
        return {};
    std::string_view line(static_cast<const char*>(GetItemPtr(index)), GrabItemSize(index));
    while (!line.empty() && line.back() == '\0')
        line.remove_suffix(1);
    return line;
}

// On false, name keeps whatever it held; a caller that goes on must set it itself, as
// GetIndexOfGroup does with the whole line.
bool CGroupArray::NameOfLine(std::string_view line, std::string_view& name)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return false;
    name = line.substr(0, blank);
    return true;
}

// For "alt.test 400 y\r" the number is read right after the first blank and ends at the next one,
// giving 400. Text that is no number, or one too large for 64 bits, gives 0.
std::int64_t CGroupArray::EstimateOfLine(std::string_view line)
{
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos)
        return 0;
    std::int64_t value = 0;
    const char* first = line.data() + blank + 1;
    const char* last = line.data() + line.size();
    if (std::from_chars(first, last, value).ec != std::errc())
        return 0;
    return value;
}

ArrayIndexT CGroupArray::GetIndexOfGroup(std::string_view name) const
{
    if (name.size() >= kMaxGroupLineLength || fItemCount == 0)
        return 0;
    SearchLock lock(*this);
    if (fIsSorted) {
        // The first line whose name is not below the name.
        ArrayIndexT low = 1;
        // high starts one past the last line, where low ends when all names are smaller. With the
        // names a, c, c, f and a search for c, the middles are 3, 2 and 1, and low ends at 2, the
        // first of the equal names.
        ArrayIndexT high = fItemCount + 1;
        while (low < high) {
            const ArrayIndexT middle = low + (high - low) / 2;
            std::string_view lineName;
            const std::string_view line = Line(middle);
            if (!NameOfLine(line, lineName))
                lineName = line;
            if (CompareNames(lineName, name) < 0)
                low = middle + 1;
            else
                high = middle;
        }
        // low may stand on a line without blank, which has no name to match; the first line after
        // it that has one decides the answer.
        for (ArrayIndexT i = low; i <= fItemCount; ++i) {
            std::string_view lineName;
            if (!NameOfLine(Line(i), lineName))
                continue;
            return CompareNames(lineName, name) == 0 ? i : 0;
        }
        return 0;
    }
    for (ArrayIndexT i = 1; i <= fItemCount; ++i) {
        std::string_view lineName;
        if (NameOfLine(Line(i), lineName) && lineName.size() < kMaxGroupLineLength && CompareNames(lineName, name) == 0)
            return i;
    }
    return 0;
}

ArrayIndexT CGroupArray::GetIndexOfKey(const void* key, bool linear, bool forward) const
{
    if (fItemCount == 0)
        return 0;
    if (linear || !fIsSorted)
        return LinearKeySearch(key, forward);
    return FetchIndexOfKey(key);
}

ArrayIndexT CGroupArray::LinearKeySearch(const void* key, bool forward) const
{
    SearchLock lock(*this);
    if (forward) {
        for (ArrayIndexT i = 1; i <= fItemCount; ++i)
            if (fComparator->IsEqualToKey(GetItemPtr(i), GrabItemSize(i), key))
                return i;
    } else {
        for (ArrayIndexT i = fItemCount; i >= 1; --i)
            if (fComparator->IsEqualToKey(GetItemPtr(i), GrabItemSize(i), key))
                return i;
    }
    return 0;
}

// Each scan starts from its own end, so in an unsorted array the lines between first and last need
// not match the key.
void CGroupArray::GetIndexRangeOfKey(const void* key, ArrayIndexT& first, ArrayIndexT& last) const
{
    first = last = 0;
    if (fItemCount == 0)
        return;
    first = LinearKeySearch(key, true);
    last = LinearKeySearch(key, false);
}

void CGroupArray::ReorderLines(const std::function<bool(std::string_view, std::string_view)>& before, bool reversed,
                               bool comparatorOrder)
{
    const std::size_t count = std::size_t(fItemCount);
    if (count < 2) {
        if (comparatorOrder)
            fIsSorted = true;
        return;
    }
    std::vector<ArrayIndexT> order;
    std::vector<char> bytes;
    try {
        order.resize(count);
        bytes.resize(fBytesStored);
    } catch (const std::bad_alloc&) {
        ThrowMemFull();
    }
    std::iota(order.begin(), order.end(), ArrayIndexT(1));
    {
        SearchLock lock(*this);
        std::stable_sort(order.begin(), order.end(),
                         [&](ArrayIndexT a, ArrayIndexT b) { return before(Line(a), Line(b)); });
    }
    // Equal lines change places here too: what the stable sort left as a, b comes out as b, a.
    if (reversed)
        std::reverse(order.begin(), order.end());

    // Lay the lines out in their new order, then put bytes and ends back in
    // place; the total size does not change.
    std::uint32_t* offsets = Offsets();
    // The new ends are gathered apart because GrabItemSize and GetItemPtr still read the old table
    // during this loop; writing into it early would falsify the sizes of lines not yet copied.
    std::vector<std::uint32_t> ends(count);
    std::uint32_t end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t size = GrabItemSize(order[i]);
        if (size > 0)
            std::memcpy(bytes.data() + end, GetItemPtr(order[i]), size);
        end += size;
        ends[i] = end;
    }
    if (end > 0)
        std::memcpy(StorageBytes(), bytes.data(), end);
    for (std::size_t i = 0; i < count; ++i)
        offsets[i + 1] = ends[i];
    // Lines in name order are kept in order again; any other order is the
    // view's and new lines go to the end.
    fIsSorted = comparatorOrder && !reversed;
    fKeepSorted = fIsSorted;
}

void CGroupArray::Sort()
{
    // With fewer than two lines, or when already sorted, only fIsSorted is set. A real sort also
    // turns fKeepSorted on through ReorderLines, which ends the unsorted state that appending
    // needs.
    if (fIsSorted || fItemCount < 2) {
        fIsSorted = true;
        return;
    }
    SortByName(false);
}

void CGroupArray::SortByName(bool reversed)
{
    const LComparator* comparator = fComparator;
    ReorderLines(
        [comparator](std::string_view a, std::string_view b) {
            return comparator->Compare(a.data(), b.data(), std::uint32_t(a.size()), std::uint32_t(b.size())) < 0;
        },
        reversed, true);
}

bool CGroupArray::LinesInOrder() const
{
    for (ArrayIndexT i = 2; i <= fItemCount; ++i)
        if (fComparator->Compare(GetItemPtr(i - 1), GetItemPtr(i), GrabItemSize(i - 1), GrabItemSize(i)) > 0)
            return false;
    return true;
}

void CGroupArray::ReserveForAppend(std::uint32_t extraBytes)
{
    const std::uint64_t needed = std::uint64_t(fBytesStored) + extraBytes;
    if (needed <= fBytesAllocated && fItemCount < fOffsetsAllocated)
        return;
    // With 10,000 bytes held and a line of 50 that no longer fits, 5,000 + 50 bytes are asked for.
    // The floors of 64 lines and 4,096 bytes keep a small list from growing at every line.
    const std::uint32_t moreItems = std::uint32_t(std::max<ArrayIndexT>(fItemCount / 2, 64));
    const std::uint64_t moreBytes = std::max<std::uint64_t>(fBytesStored / 2, 4096) + extraBytes;
    if (needed + moreBytes > 0xFFFFFFFFull)
        ThrowMemFull();
    AdjustAllocation(moreItems, std::uint32_t(moreBytes));
}

}  // namespace varn

/*
 * Keeps row indexes as sorted ranges with a gap between neighbours, together with a running total
 * of the indexes. Two binary searches over the range ends serve the other methods: adding uses the
 * one that also accepts a range merely touching the index, so that neighbours merge, while
 * queries, removal and shifting use the one that wants a range ending beyond it. Every change has
 * to keep the order, the gaps and fCount right, because searches, counting and comparison rely on
 * them.
 */
#include "ui/kit/IndexSet.h"

#include <algorithm>

namespace varn::ui::kit {

namespace {

// Drops the negative part of [first, first + count); false when nothing
// is left.
bool ClipToIndexes(int& first, int& count)
{
    // The range (-3, 5) becomes (0, 2); (-3, 2) ends with a count of -1 and is refused.
    if (first < 0) {
        count += first;
        first = 0;
    }
    return count > 0;
}

}  // namespace

IndexSet IndexSet::inRange(int first, int count)
{
    IndexSet set;
    set.addRange(first, count);
    return set;
}

// With [2,5) and [8,10), index 5 finds [2,5) here, but [8,10) in firstEndingAfter.
std::vector<IndexSet::Range>::iterator IndexSet::firstTouching(int index)
{
    return std::lower_bound(fRanges.begin(), fRanges.end(), index,
                            [](const Range& range, int value) { return range.end() < value; });
}

std::vector<IndexSet::Range>::const_iterator IndexSet::firstEndingAfter(int index) const
{
    return std::upper_bound(fRanges.begin(), fRanges.end(), index,
                            [](int value, const Range& range) { return value < range.end(); });
}

bool IndexSet::contains(int index) const
{
    const auto it = firstEndingAfter(index);
    return it != fRanges.end() && it->first <= index;
}

bool IndexSet::containsRange(int first, int count) const
{
    if (count <= 0)
        return true;
    // One range is enough to look at: since ranges never touch, an unbroken run of indexes cannot
    // be spread over two.
    const auto it = firstEndingAfter(first);
    return it != fRanges.end() && it->first <= first && it->end() >= first + count;
}

int IndexSet::indexGreaterThanOrEqualTo(int index) const
{
    // With [2,5) and [8,10), 3 gives 3, 6 gives 8 and 10 gives -1.
    const auto it = firstEndingAfter(index);
    if (it == fRanges.end())
        return -1;
    return std::max(it->first, index);
}

int IndexSet::indexLessThanOrEqualTo(int index) const
{
    if (index < 0)
        return -1;
    auto it = firstEndingAfter(index);
    if (it != fRanges.end() && it->first <= index)
        return index;
    if (it == fRanges.begin())
        return -1;
    // The index lies in a gap or past the last range, so the answer is the last index of the range
    // before: with [2,5) and [8,10), 6 gives 4.
    --it;
    return it->end() - 1;
}

std::size_t IndexSet::countInRange(int first, int count) const
{
    if (count <= 0)
        return 0;
    // Computed in 64 bits, as first + count may exceed an int.
    const long long end = static_cast<long long>(first) + count;
    std::size_t total = 0;
    for (auto it = firstEndingAfter(first); it != fRanges.end() && it->first < end; ++it) {
        const long long from = std::max(it->first, first);
        const long long to = std::min<long long>(it->end(), end);
        total += static_cast<std::size_t>(to - from);
    }
    return total;
}

void IndexSet::addRange(int first, int count)
{
    if (!ClipToIndexes(first, count))
        return;
    int end = static_cast<int>(std::min<long long>(static_cast<long long>(first) + count, kMaxEnd));
    // Appending in ascending order is the common case: no search, no move.
    if (fRanges.empty() || fRanges.back().end() < first) {
        fRanges.push_back({first, end - first});
        fCount += static_cast<std::size_t>(end - first);
        return;
    }
    // Swallows each range that overlaps or touches the new one, taking its count off the total
    // before the merged count goes on. Adding [5,8) to [2,5) and [8,10) leaves [2,10), and fCount
    // goes 5, 2, 0, 8.
    auto begin = firstTouching(first);
    auto last = begin;
    while (last != fRanges.end() && last->first <= end) {
        first = std::min(first, last->first);
        end = std::max(end, last->end());
        fCount -= static_cast<std::size_t>(last->count);
        ++last;
    }
    fCount += static_cast<std::size_t>(end - first);
    if (begin == last) {
        fRanges.insert(begin, Range{first, end - first});
        return;
    }
    *begin = Range{first, end - first};
    fRanges.erase(begin + 1, last);
}

void IndexSet::add(const IndexSet& other)
{
    if (fRanges.empty()) {
        *this = other;
        return;
    }
    for (const Range& range : other.fRanges)
        addRange(range.first, range.count);
}

void IndexSet::removeRange(int first, int count)
{
    if (fRanges.empty() || !ClipToIndexes(first, count))
        return;
    const int end = static_cast<int>(std::min<long long>(static_cast<long long>(first) + count, kMaxEnd));
    // The search returns a const iterator; its offset gives the one that can be written through.
    auto it = fRanges.begin() + (firstEndingAfter(first) - fRanges.cbegin());
    if (it == fRanges.end() || it->first >= end)
        return;
    // A range that spans the whole removal splits in two.
    if (it->first < first && it->end() > end) {
        // Taken before the count is cut, because end() is computed from it. Removing [4,6) from
        // [2,10) leaves [2,4) and [6,10).
        const Range tail{end, it->end() - end};
        it->count = first - it->first;
        fCount -= static_cast<std::size_t>(end - first);
        fRanges.insert(it + 1, tail);
        return;
    }
    // A range that begins before the removal keeps its left part and must not be erased below.
    if (it->first < first) {
        fCount -= static_cast<std::size_t>(it->end() - first);
        it->count = first - it->first;
        ++it;
    }
    auto eraseFrom = it;
    while (it != fRanges.end() && it->end() <= end) {
        fCount -= static_cast<std::size_t>(it->count);
        ++it;
    }
    if (it != fRanges.end() && it->first < end) {
        fCount -= static_cast<std::size_t>(end - it->first);
        // The count has to change before first, since end() uses both: cutting [4,9) at 6 gives
        // count 3, then first 6.
        it->count = it->end() - end;
        it->first = end;
    }
    fRanges.erase(eraseFrom, it);
}

void IndexSet::clear()
{
    fRanges.clear();
    fCount = 0;
}

void IndexSet::shiftIndexesStartingAt(int start, int delta)
{
    if (delta == 0 || fRanges.empty())
        return;
    if (start < 0)
        start = 0;
    if (delta < 0) {
        // The rows in [start + delta, start) are gone.
        const int gone = std::min(-delta, start);
        removeRange(start - gone, gone);
        delta = -gone;
        if (delta == 0)
            return;
    }
    auto it = fRanges.begin() + (firstEndingAfter(start) - fRanges.cbegin());
    if (it == fRanges.end())
        return;
    if (it->first < start) {
        // A range across the start splits: its part from start moves.
        const Range moved{start, it->end() - start};
        // Inserting three rows at 4 turns [2,6) into [2,4) and [7,9).
        it->count = start - it->first;
        it = fRanges.insert(it + 1, moved);
    }
    for (auto shift = it; shift != fRanges.end(); ++shift)
        shift->first += delta;
    // Removing rows can bring the moved ranges against the one before.
    if (delta < 0 && it != fRanges.begin() && (it - 1)->end() == it->first) {
        (it - 1)->count += it->count;
        fRanges.erase(it);
    }
}

}  // namespace varn::ui::kit

// A set of non-negative row indexes kept as sorted, disjoint ranges, so a
// selection of a million rows in a few ranges costs a few entries, and
// twenty thousand separate rows cost twenty thousand entries, never a
// list of model indexes.
//
// Ranges never touch: [2,5) and [5,8) are stored as [2,8).  Lookups are
// binary searches; adding indexes in ascending order appends.
#pragma once

#include <cstddef>
#include <vector>

namespace varn::ui::kit {

class IndexSet {
public:
    // A half-open range of indexes [first, first + count).
    struct Range {
        int first = 0;
        int count = 0;
        int end() const { return first + count; }
        bool operator==(const Range&) const = default;
    };

    IndexSet() = default;
    explicit IndexSet(int index) { add(index); }
    static IndexSet inRange(int first, int count);

    bool empty() const { return fRanges.empty(); }
    // Number of indexes (not of ranges).
    std::size_t count() const { return fCount; }
    const std::vector<Range>& ranges() const { return fRanges; }

    bool contains(int index) const;
    // True when every index of [first, first + count) is in the set.
    bool containsRange(int first, int count) const;
    // -1 when there is no such index.
    int firstIndex() const { return fRanges.empty() ? -1 : fRanges.front().first; }
    int lastIndex() const { return fRanges.empty() ? -1 : fRanges.back().end() - 1; }
    int indexGreaterThanOrEqualTo(int index) const;
    int indexLessThanOrEqualTo(int index) const;
    // Number of indexes in [first, first + count).
    std::size_t countInRange(int first, int count) const;

    // Negative indexes and empty ranges are ignored.
    void add(int index) { addRange(index, 1); }
    void addRange(int first, int count);
    void add(const IndexSet& other);
    void remove(int index) { removeRange(index, 1); }
    void removeRange(int first, int count);
    void clear();

    // Moves every index at or after start by delta, as rows move when rows
    // are inserted (delta > 0) or removed (delta < 0) before them.  With a
    // negative delta the indexes in [start + delta, start) are the removed
    // rows: they leave the set.
    void shiftIndexesStartingAt(int start, int delta);
    // Drops every index at or beyond end (rows past the end of a list).
    void removeFrom(int end) { removeRange(end, kMaxEnd - end); }

    // Calls f(index) for each index in ascending order.
    template <typename F>
    void forEach(F&& f) const
    {
        for (const Range& range : fRanges)
            for (int index = range.first; index < range.end(); ++index)
                f(index);
    }

    bool operator==(const IndexSet& other) const { return fRanges == other.fRanges; }

    static constexpr int kMaxEnd = 0x7fffffff;

private:
    // The first range whose end is at or after index (it may touch index).
    std::vector<Range>::iterator firstTouching(int index);
    // The first range that contains an index at or after index.
    std::vector<Range>::const_iterator firstEndingAfter(int index) const;

    std::vector<Range> fRanges;
    std::size_t fCount = 0;
};

}  // namespace varn::ui::kit

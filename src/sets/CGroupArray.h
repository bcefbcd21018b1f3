// The lines of a server group list, packed back to back in one variable-size
// array: each item is one group line, "name estimate flag" and its CR (a line
// made in memory may carry a terminating NUL after the CR).  Lines compare by
// their bytes (the C-string comparator: the shorter text first when one is
// the start of the other), which orders them by group name, since a name
// never holds a blank or a control character.
//
// A list of a large server holds a hundred thousand lines and more: sorting
// and reordering work on a table of line numbers and move the bytes once,
// and a name is looked up by binary search while the lines are in name order.
#pragma once

#include "foundation/LVariableArray.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace varn {

// The longest group name a list takes (a longer one is ignored).
inline constexpr std::size_t kMaxGroupNameLength = 255;
// Lines this long or longer are not taken apart by the accessors.
inline constexpr std::uint32_t kMaxGroupLineLength = 1024;

class CGroupArray : public LVariableArray {
public:
    // Empty; ordered lines are kept in order when keepSorted.
    explicit CGroupArray(bool keepSorted);
    // Adopts a block of lines and its table of line ends (see LVariableArray).
    CGroupArray(Handle lines, Handle offsets, bool isSorted, bool keepSorted);

    // Removes one line when count is 1; any other count removes nothing.
    void RemoveItemsAt(std::uint32_t count, ArrayIndexT index) override;
    // Nothing while locked, for an invalid index or a line without CR.
    void RemoveItemAt(ArrayIndexT index);

    // The 1-based index of the first line whose name is name; 0 when none
    // is, and for a name of kMaxGroupLineLength bytes or more.  Lines without
    // blank are passed over.  Binary search while the lines are in order.
    ArrayIndexT GetIndexOfGroup(std::string_view name) const;
    // 0 for an empty array; a linear search when linear is set or the array
    // is not sorted, else the binary search.
    ArrayIndexT GetIndexOfKey(const void* key, bool linear, bool forward) const;
    // Under the array's lock: the first (forward) or last index whose line
    // the comparator reports equal to the key; 0 when none.
    ArrayIndexT LinearKeySearch(const void* key, bool forward) const;
    // The forward and the backward linear search; both 0 when empty.
    void GetIndexRangeOfKey(const void* key, ArrayIndexT& first, ArrayIndexT& last) const;

    // The line at index (up to and including its CR, without a NUL after
    // it); empty for an invalid index.
    std::string_view Line(ArrayIndexT index) const;
    // The name part of a line: the text before its first blank, or none
    // when the line has no blank.
    static bool NameOfLine(std::string_view line, std::string_view& name);
    // The estimate of a line: the decimal number after its first blank; 0
    // without blank.
    static std::int64_t EstimateOfLine(std::string_view line);

    // Reorders the lines by before (a strict weak order, stable for equal
    // lines), then reverses the order when reversed.  The bytes move once.
    // When the result is plain comparator order, the array is sorted.
    void ReorderLines(const std::function<bool(std::string_view, std::string_view)>& before, bool reversed,
                      bool comparatorOrder);
    // Sorts the lines by name (comparator order).
    void Sort() override;
    // Orders the lines by name, reversed when asked, sorted or not before.
    void SortByName(bool reversed);
    // Whether each line is not below the one before (comparator order).
    bool LinesInOrder() const;

    // Room for extraItems more lines of extraBytes bytes, grown by half of
    // what is held when it runs out, so appending a whole server's list
    // costs a few moves of its bytes rather than one per line.
    void ReserveForAppend(std::uint32_t extraBytes);
    // Forgets the sorted state (lines were appended out of order).
    void SetUnsorted()
    {
        fIsSorted = false;
        fKeepSorted = false;
    }
};

}  // namespace varn

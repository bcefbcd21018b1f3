// A folder of the set list (type 8): it groups other sets, which lie in it
// when their parent ID is its ID.  Folders nest, hold no articles and have
// no files; their counts and badge are sums over the sets inside them.
//
// The sets inside a folder are the members at the list positions that
// follow it, as many as its deep child count (the set list keeps a folder's
// contents right after it, CMessageSetListOperations.cpp); nested folders
// among them add nothing of their own.
//
// Record (one line of the set list file, every field ending with a TAB):
//   ID "%08X", state '0'/'1', type "%04X" (0008), sort ID "%04X",
//   parent ID "%08X", expanded '1'/'0', display type "%04X", name; then LF.
// The first five fields (30 characters with their TABs) are rewritten in
// place by WriteCounts and WriteSort, the expanded character at offset 30
// by WriteDisclosed.  A record read with other widths is never patched: the
// list rewrites the file instead.
//
// Threads: main thread, like the other set list operations; WriteCounts
// holds the list's read/write lock.
#pragma once

#include "sets/CMessageSetBase.h"

#include <cstdint>
#include <string>

namespace varn {

// Properties of folders.
inline constexpr PropertyKey kPropFolderFlag = 8113;        // 'bool', always false
inline constexpr PropertyKey kPropDisclosureState = 8114;   // 'shor', 3 expanded, 2 collapsed
inline constexpr PropertyKey kPropFolderDisplayType = 8150; // 'shor'

// The column of the expanded character in a folder record.
inline constexpr std::int64_t kFolderExpandedColumn = 30;

class CGroupSet : public CMessageSetBase {
public:
    explicit CGroupSet(CVarnObjectList* list);
    ~CGroupSet() override;

    // Makes the set list read type-8 records as folders.
    static void RegisterKind();

    // ---- record -------------------------------------------------------------------

    bool Read(char* text, std::int64_t offset, std::int64_t& next) override;
    bool Write(std::FILE* stream) override;
    std::int64_t UpdateFileOffset() override;
    bool getValue(PropertyKey key, TypeCode type, void* value, std::size_t size) const override;
    bool setValue(PropertyKey key, TypeCode type, const void* value) override;
    // Fields 1 to 5 in place, under the list's read/write lock.
    bool WriteCounts(std::FILE* stream) override;
    bool WriteSort(std::FILE* stream) override;
    // The expanded character at offset 30 in place; the dirty flag is left
    // as it is (it stands for the other fields still waiting for the file).
    bool WriteDisclosed(std::FILE* stream);

    // ---- the folder's place and contents ---------------------------------------------

    // Direct children (deep: everything inside, nested folders included).
    std::int32_t NumChildren() override { return NumChildren(false); }
    std::int32_t NumChildren(bool deep);
    std::int32_t NumChildrenOfType(std::int16_t type) override { return NumChildrenOfType(type, false); }
    std::int32_t NumChildrenOfType(std::int16_t type, bool deep);
    std::int16_t LastChildSortID() override;

    // ---- sums over the sets inside ----------------------------------------------------

    std::int32_t GetUnread() override;
    std::string GetBadgeString() override;
    std::int64_t GetBadgedNumber() override;
    std::int64_t GetBadgedQueued() override;

    // Folders are never opened.
    virtual void IncrementOpenCount() {}
    virtual void DecrementOpenCount() {}

    bool IsExpanded() const { return fExpanded; }
    std::int16_t GetDisplayType() const { return fDisplayType; }
    bool HasFixedWidthRecord() const { return fFixedWidthRecord; }

private:
    // Calls each for every set inside the folder that is not a folder.
    template <typename Each>
    void ForEachSetInside(Each each);
    // Whether an in-place rewrite may touch the record; asks the list for a
    // rewrite when the record has other widths.
    bool MayPatchRecord(std::FILE* stream);

    bool fExpanded = true;
    std::int16_t fDisplayType = 0;
    bool fFixedWidthRecord = true;
    bool fFixedWidthInCopy = false;
};

// The badge text of a number of new items and queued bytes ("5, 1.0 MB");
// empty when both are 0.
std::string FormatBadgeText(std::int64_t number, std::int64_t queuedBytes);
// The size part of a badge: "%.2f GB" above 1 GiB, "%d MB" above 100 MiB,
// "%d KB" up to 1 MiB, "%.1f MB" otherwise.
std::string FormatBadgeSize(std::int64_t bytes);

}  // namespace varn

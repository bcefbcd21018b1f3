// One RFC 822 header field (title and unfolded body), its folding for
// output, and the list of fields a message keeps while it has no header
// text of its own.
#pragma once

#include "foundation/LArray.h"
#include "foundation/LComparator.h"

#include <cstddef>
#include <string>

namespace varn {

class THeaderField {
public:
    // Output lines are folded at this many characters.
    static constexpr std::size_t kFoldColumn = 60;

    THeaderField() = default;
    THeaderField(const char* title, const char* body);
    // Parses the text of a whole field (SetField).
    explicit THeaderField(const char* fieldText);

    void SetTitle(const char* title, std::size_t length = std::string::npos);
    // The body is kept unfolded.
    void SetBody(const char* body, std::size_t length = std::string::npos);
    const std::string& GetTitle() const { return fTitle; }
    const std::string& GetBody() const { return fBody; }

    // Parses "Title: body" with its continuation lines; text without ": "
    // sets nothing.
    void SetField(const char* text);
    // "Title: body" folded, with a final CR LF; out is left alone when the
    // title or the body is empty.
    void GetField(std::string& out) const;
    // Folds one field line at kFoldColumn: continuation lines start with
    // CR LF and five blanks.
    static void Fold(const char* text, std::string& out);
    // Every CR LF and the white space after it becomes one blank.
    static void UnfoldBody(std::string& body);

    std::size_t FieldLength() const { return fTitle.size() + fBody.size() + 4; }

private:
    std::string fTitle;
    std::string fBody;
};

// Orders field pointers by title, byte by byte (case-sensitive).
class CFieldComp : public LComparator {
public:
    std::int32_t Compare(const void* a, const void* b, std::uint32_t sizeA,
                         std::uint32_t sizeB) const override;
};

// An LArray of owned pointers: removing or replacing an item deletes it.
template <class T>
class TOwnedPointerList : public LArray {
public:
    explicit TOwnedPointerList(LComparator* comparator = nullptr, bool keepSorted = false)
        : LArray(sizeof(T*), comparator, keepSorted)
    {
    }
    TOwnedPointerList(const TOwnedPointerList&) = delete;
    TOwnedPointerList& operator=(const TOwnedPointerList&) = delete;
    ~TOwnedPointerList() override { ResetList(); }

    void ResetList()
    {
        for (ArrayIndexT i = 1; i <= GetCount(); ++i)
            delete ItemAt(i);
        RemoveItemsAt(std::uint32_t(GetCount()), 1);
    }
    // The item at a 1-based index, or null.
    T* ItemAt(ArrayIndexT index) const
    {
        T* item = nullptr;
        FetchItemAt(index, &item);
        return item;
    }
    void SetItemAt(ArrayIndexT index, T* item)
    {
        if (index < 1 || index > GetCount())
            return;
        delete ItemAt(index);
        AssignItemsAt(1, index, &item, sizeof item);
    }
    // Appends (in a sorted list: inserts at the item's place) and owns it.
    ArrayIndexT AppendItem(T* item) { return AddItem(&item, sizeof item); }
    void RemoveItem(ArrayIndexT index)
    {
        if (index < 1 || index > GetCount())
            return;
        delete ItemAt(index);
        RemoveItemsAt(1, index);
    }
};

class THeaderFieldList : public TOwnedPointerList<THeaderField> {
public:
    THeaderFieldList() : TOwnedPointerList(new CFieldComp, true) {}
    // The 1-based index of the field with that title, 0 when absent.
    ArrayIndexT IndexOfTitle(const char* title) const;
};

}  // namespace varn
